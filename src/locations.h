// Where everything lives on the machine: three directories and the System32 tools.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Reads an environment variable; nothing when it is unset or not valid text.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

struct Locations {
    std::string install_dir;
    std::string state_dir;
    std::string update_dir;
    std::string system32;
};

Locations locations_from(const EnvironmentReader& env);

}  // namespace quillon
