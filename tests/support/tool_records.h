// The records that the recording stand-ins leave in the throwaway prefix, read in one place:
// the fake system tools (one argument vector a call), the start recorder (one start a line), the
// copies of task definitions the fake schtasks.exe kept, and the files the fake curl.exe serves.
// The record layout is shared with the stand-ins, which write it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace fake_tools {

// Where the stand-ins write, and how: fields of a record are separated by U+001F, records end
// with a line feed.
inline constexpr std::string_view kRecordsDir = "C:\\fake-tools\\";
inline constexpr std::string_view kWebDir = "C:\\fake-web\\";
inline constexpr char kFieldSeparator = '\x1f';

// The records of a log's text: one vector of fields a line. An empty line is a record without
// fields: a call without arguments (one empty argument looks the same).
std::vector<std::vector<std::string>> parse_records(std::string_view text);

// What a fake tool (schtasks, netsh, taskkill, curl, ...) was called with, one argument vector
// per call, in order; none when it never ran.
std::vector<std::vector<std::string>> tool_calls(std::string_view tool);
void clear_tool_calls(std::string_view tool);
// The exit code a fake tool ends with from now on, until cleared.
void set_tool_exit_code(std::string_view tool, int code);
void clear_tool_exit_code(std::string_view tool);

// Whether each call of a fake tool, in order, had a console window a user would see.
std::vector<bool> console_windows(std::string_view tool);

// Copies of the task definitions that the fake schtasks.exe was given, in order.
std::vector<std::string> recorded_task_files();

// How each copy of the start recorder was started, in order.
struct RecordedStart {
    std::string module;        // its own path
    std::string command_line;  // its raw command line
    std::string directory;     // its working directory
};
std::vector<RecordedStart> recorded_starts();

// The fake web server behind the fake curl.exe: the file that answers an address.
std::string served_file(std::string_view url);
void serve(std::string_view url, std::string_view body);
// curl ends with this exit code for the address, without a transfer.
void serve_exit_code(std::string_view url, int curl_exit_code);
// Bytes curl writes to its standard error before anything else.
void serve_error_output(std::size_t bytes);

}  // namespace fake_tools
