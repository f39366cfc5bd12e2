// The inbound firewall rule for Quillon Host, set and removed through netsh.exe.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

std::vector<std::string> firewall_delete_arguments();

// Deletes any rule of the name, then adds the one for `host_path`; `meanwhile` runs while the
// first netsh does.
void set_firewall_rule(std::string_view host_path, const std::function<void()>& meanwhile = {});
void remove_firewall_rule();

}  // namespace quillon
