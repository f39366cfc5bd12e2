// The inbound firewall rule for Quillon Host, set through netsh.exe (delete, then add).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

std::vector<std::string> firewall_delete_arguments();
void set_firewall_rule(std::string_view host_path);

}  // namespace quillon
