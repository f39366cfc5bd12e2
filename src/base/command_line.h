// Command lines: built so that programs splitting by the usual Windows rules read them back
// unchanged, split by those rules, the one command line of cmd.exe, which has rules of its own,
// and the relaunch's parameters.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Quoted when empty or holding a blank or tab; quotes and the backslashes before them escaped.
std::string quote_argument(std::string_view arg);

// The program path always in double quotes, then each argument after one blank.
std::string build_command_line(std::string_view program, std::span<const std::string> args);

// The program path in double quotes, one blank, then `tail` exactly as given: for a program whose
// callers hand over one ready argument text.
std::string build_command_line_verbatim(std::string_view program, std::string_view tail);

// A text in double quotes for a cmd.exe command. cmd has no escape inside quotes and still
// expands %...% and !...! there, so a text holding a quote, a percent or exclamation sign or a
// control character cannot be quoted safely and gives nothing.
std::optional<std::string> quote_for_cmd(std::string_view text);

// cmd.exe takes everything after "/c" as one command: the program path in double quotes, the
// switches, then the command inside one outer pair of quotes, which cmd strips before reading it.
std::string build_cmd_command_line(std::string_view cmd_path, std::span<const std::string> switches,
                                   std::string_view command);

// The arguments of a process's command line, without the program path, split as the system's
// CommandLineToArgvW splits them (blanks and tabs outside quotes separate; backslashes escape only
// before a quote; "" inside quotes gives one quote and closes them). Here so that the entry needs
// no shell library to read its arguments.
std::vector<std::string> split_command_line(std::string_view command_line);

// The relaunch passes the arguments on as received: joined by single blanks, never quoted.
std::string join_relaunch_parameters(std::span<const std::string> args);

}  // namespace quillon
