#include "win/install/firewall_win.h"

#include <string>
#include <vector>

#include "system_tools_win.h"

namespace quillon {

std::vector<std::string> firewall_delete_arguments() {
    return {"advfirewall", "firewall", "delete", "rule", "name=Quillon Host"};
}

void set_firewall_rule(std::string_view host_path) {
    // Deleting first leaves exactly one rule of this name, whatever earlier installs or an
    // administrator left behind. Neither outcome matters: without a rule the delete fails.
    run_system_tool("netsh.exe", firewall_delete_arguments());
    const std::vector<std::string> add = {
        "advfirewall",
        "firewall",
        "add",
        "rule",
        "name=Quillon Host",
        "dir=in",
        "action=allow",
        "program=" + std::string(host_path),
        "enable=yes",
        "profile=private,domain",
        "description=Lets your paired phones and tablets connect to Quillon Host.",
    };
    run_system_tool("netsh.exe", add);
}

}  // namespace quillon
