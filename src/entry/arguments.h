// The command-line grammar shared by every starter of the setup program.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

enum class SetupMode { print_build, install, install_from_update, uninstall, update };

struct Arguments {
    SetupMode mode = SetupMode::install;
    bool quiet = false;
};

// Recognised words match whole and case-sensitively, anywhere, repeats counting once.
Arguments parse_arguments(std::span<const std::string> args);

}  // namespace quillon
