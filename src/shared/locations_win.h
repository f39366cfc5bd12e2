// Where everything lives on this machine, asked of the system on every call.
#pragma once
#include <string>
#include <string_view>

namespace quillon {

std::string install_dir();
std::string state_dir();
std::string update_dir();
std::string system_tool_path(std::string_view name);
std::string windows_dir();
std::string start_menu_programs_dir();

}  // namespace quillon
