/*
 * Sets and removes the inbound firewall rule for the host program by running netsh.exe. Setting
 * starts a delete of any rule of the name, and wait() then adds the host's rule; removing is the
 * delete alone.
 */
#include "install/firewall_win.h"

#include <string>
#include <vector>

#include "product/product.h"

namespace quillon {

// Setting and removal share this argument list, so both act on every rule of this exact name.
std::vector<std::string> firewall_delete_arguments() {
    return {"advfirewall", "firewall", "delete", "rule", "name=" + std::string(kFirewallRuleName)};
}

FirewallRuleSetting start_setting_firewall_rule(std::string_view host_path) {
    // Deleting first leaves exactly one rule of this name, whatever earlier installs or an
    // administrator left behind.
    return FirewallRuleSetting(std::string(host_path), start_system_tool("netsh.exe", firewall_delete_arguments()));
}

Status FirewallRuleSetting::wait() {
    (void)deleting_.wait();
    // The rule applies only on the private and domain profiles, not on public networks.
    const std::vector<std::string> add = {
        "advfirewall",
        "firewall",
        "add",
        "rule",
        "name=" + std::string(kFirewallRuleName),
        "dir=in",
        "action=allow",
        "program=" + host_path_,
        "enable=yes",
        "profile=private,domain",
        "description=Lets your paired phones and tablets connect to Quillon Host.",
    };
    return run_system_tool("netsh.exe", add);
}

Status set_firewall_rule(std::string_view host_path) {
    // Waits for the delete at once, so nothing else runs alongside it.
    return start_setting_firewall_rule(host_path).wait();
}

Status remove_firewall_rule() {
    return run_system_tool("netsh.exe", firewall_delete_arguments());
}

}  // namespace quillon
