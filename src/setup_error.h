// What a failed install or uninstall hands back to the entry point: one sentence for the user.
#pragma once
#include <optional>
#include <string>

namespace quillon {

struct SetupError {
    std::string text;
};

// Success is an empty optional; a failure carries its SetupError.
using SetupResult = std::optional<SetupError>;

}  // namespace quillon
