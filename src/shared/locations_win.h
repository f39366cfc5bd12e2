// Where everything lives on this machine, asked of the system on every call.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

std::string install_dir();
std::string state_dir();
std::string update_dir();
std::string system_tool_path(std::string_view name);
std::string windows_dir();
std::string start_menu_programs_dir();

// Reads this process's environment; nothing when unset or not valid text. Locations never come
// from it: it is the starting user's to set.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace quillon
