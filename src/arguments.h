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

// The arguments of a process's command line, without the program path, split as the system's
// CommandLineToArgvW splits them (blanks and tabs outside quotes separate; backslashes escape only
// before a quote; "" inside quotes gives one quote and closes them). Here so that the entry needs
// no shell library to read its arguments.
std::vector<std::string> split_command_line(std::string_view command_line);

// Recognised words match whole and case-sensitively, anywhere, repeats counting once.
Arguments parse_arguments(std::span<const std::string> args);

// The relaunch passes the arguments on as received: joined by single blanks, never quoted.
std::string join_relaunch_parameters(std::span<const std::string> args);

}  // namespace quillon
