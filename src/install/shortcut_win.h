// The all-users Start-menu shortcut to Quillon Host.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

std::string start_menu_shortcut_path();

// The failure text of the COM call that failed, if any.
std::optional<std::string> create_start_menu_shortcut(std::string_view host_path);
void remove_start_menu_shortcut();

}  // namespace quillon
