#include "install/firewall_win.h"

#include <string>
#include <vector>

#include "product/product.h"
#include "shared/system_tools_win.h"

namespace quillon {

std::vector<std::string> firewall_delete_arguments() {
    return {"advfirewall", "firewall", "delete", "rule", "name=" + std::string(kFirewallRuleName)};
}

void set_firewall_rule(std::string_view host_path, const std::function<void()>& meanwhile) {
    // Deleting first leaves exactly one rule of this name, whatever earlier installs or an
    // administrator left behind. Neither outcome matters: without a rule the delete fails.
    run_system_tool("netsh.exe", firewall_delete_arguments(), meanwhile);
    const std::vector<std::string> add = {
        "advfirewall",
        "firewall",
        "add",
        "rule",
        "name=" + std::string(kFirewallRuleName),
        "dir=in",
        "action=allow",
        "program=" + std::string(host_path),
        "enable=yes",
        "profile=private,domain",
        "description=Lets your paired phones and tablets connect to Quillon Host.",
    };
    run_system_tool("netsh.exe", add);
}

void remove_firewall_rule() {
    run_system_tool("netsh.exe", firewall_delete_arguments());
}

}  // namespace quillon
