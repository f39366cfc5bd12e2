// Builds command lines that programs splitting by the usual Windows rules read back unchanged.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace quillon {

// Quoted when empty or holding a blank or tab; quotes and the backslashes before them escaped.
std::string quote_argument(std::string_view arg);

// The program path always in double quotes, then each argument after one blank.
std::string build_command_line(std::string_view program, std::span<const std::string> args);

}  // namespace quillon
