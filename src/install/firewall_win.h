// The inbound firewall rule for Quillon Host, set and removed through netsh.exe.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shared/system_tools_win.h"

namespace quillon {

std::vector<std::string> firewall_delete_arguments();

// Setting the rule is two netsh runs, one after the other: any rule of the name is deleted, then
// the host's is added. The first is started by start_setting_firewall_rule, so that the caller
// can work while it runs; wait() runs the second.
class FirewallRuleSetting {
public:
    FirewallRuleSetting(std::string host_path, RunningTool deleting)
        : host_path_(std::move(host_path)), deleting_(std::move(deleting)) {}

    // Waits for the delete, then adds the rule: the add's outcome. The delete's does not count:
    // without a rule of the name it fails.
    Status wait();

private:
    std::string host_path_;
    RunningTool deleting_;
};

FirewallRuleSetting start_setting_firewall_rule(std::string_view host_path);
Status set_firewall_rule(std::string_view host_path);
Status remove_firewall_rule();

}  // namespace quillon
