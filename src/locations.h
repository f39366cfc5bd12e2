// Where everything lives on the machine: three directories and the System32 tools.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Appends "\" and `name`, unless the base is empty, already ends in a separator or is a bare drive.
std::string join_path(std::string_view base, std::string_view name);

// Reads an environment variable; nothing when it is unset or not valid text.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

struct Locations {
    std::string install_dir;
    std::string state_dir;
    std::string update_dir;
    std::string system32;
};

Locations locations_from(const EnvironmentReader& env);

// The same, from this process's environment, computed afresh on every call (Windows only).
std::string install_dir();
std::string state_dir();
std::string update_dir();
std::string system_tool_path(std::string_view name);

// Reads this process's environment (Windows only).
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace quillon
