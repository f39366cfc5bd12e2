// Where everything lives on this machine, read afresh from this process's environment.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

std::string install_dir();
std::string state_dir();
std::string update_dir();
std::string system_tool_path(std::string_view name);

// Reads this process's environment; nothing when unset or not valid text.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace quillon
