#include "tool_records.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>

#include "base/win/file_system_win.h"
#include "test_files.h"

namespace fake_tools {

namespace {

// The parts are joined as they are, with no separator added: "netsh" and ".log" give
// "C:\fake-tools\netsh.log".
std::string record_path(std::string_view tool, std::string_view suffix) {
    return std::string(kRecordsDir) + std::string(tool) + std::string(suffix);
}

// The parent directory, meaning everything before the last backslash, is created before the whole
// file is written. Both results are cast away.
void write(const std::string& path, std::string_view bytes) {
    (void)quillon::create_directories(path.substr(0, path.find_last_of('\\')));
    (void)quillon::write_whole_file(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

std::vector<std::vector<std::string>> parse_records(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    // Each pass takes one line, and a last line without a line feed still counts. A trailing line
    // feed adds no empty record, because start then equals text.size().
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        std::vector<std::string> fields;
        // On an empty line this loop never runs, so fields stays empty. Otherwise each separator
        // ends a field: "a", separator, separator, "b" gives "a", "" and "b", and a trailing
        // separator adds one empty field.
        for (std::size_t at = 0; !line.empty();) {
            const std::size_t cut = line.find(kFieldSeparator, at);
            fields.emplace_back(line.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
            if (cut == std::string_view::npos) break;
            at = cut + 1;
        }
        records.push_back(std::move(fields));
        start = end + 1;
    }
    return records;
}

std::vector<std::vector<std::string>> tool_calls(std::string_view tool) {
    return parse_records(quillon::read_shared_file(record_path(tool, ".log")).value_or(""));
}

// A call counts as having a window only when its record is exactly the one field "window". Any
// other record gives false, including an empty one.
std::vector<bool> console_windows(std::string_view tool) {
    std::vector<bool> windows;
    for (const auto& fields : parse_records(quillon::read_shared_file(record_path(tool, ".console")).value_or("")))
        windows.push_back(fields == std::vector<std::string>{"window"});
    return windows;
}

// Deleting both logs makes tool_calls and console_windows return nothing. DeleteFileW's result is
// ignored, so clearing a tool that never ran does nothing.
void clear_tool_calls(std::string_view tool) {
    DeleteFileW(quillon::to_wide(record_path(tool, ".log")).c_str());
    DeleteFileW(quillon::to_wide(record_path(tool, ".console")).c_str());
}

// The code is stored as decimal text, so -1 becomes "-1".
void set_tool_exit_code(std::string_view tool, int code) {
    write(record_path(tool, ".exitcode"), std::to_string(code));
}

void clear_tool_exit_code(std::string_view tool) {
    DeleteFileW(quillon::to_wide(record_path(tool, ".exitcode")).c_str());
}

// Reads schtasks-1.xml, schtasks-2.xml and so on, and stops at the first number whose file can't
// be read. Any copy after such a gap is never returned.
std::vector<std::string> recorded_task_files() {
    std::vector<std::string> files;
    for (int n = 1;; ++n) {
        auto bytes = quillon::read_shared_file(record_path("schtasks-" + std::to_string(n), ".xml"));
        if (!bytes) return files;
        files.push_back(std::move(*bytes));
    }
}

// A record with other than exactly three fields is skipped.
std::vector<RecordedStart> recorded_starts() {
    std::vector<RecordedStart> starts;
    for (auto& fields : parse_records(quillon::read_shared_file(record_path("started", ".log")).value_or("")))
        if (fields.size() == 3) starts.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
    return starts;
}

std::string served_file(std::string_view url) {
    std::string rest(url);
    for (std::string_view scheme : {"https://", "http://"})
        if (rest.starts_with(scheme)) rest = rest.substr(scheme.size());
    for (char& c : rest) {
        if (c == '/')
            c = '\\';
        else if (c == '?' || c == ':' || c == '*')
            c = '_';
    }
    return std::string(kWebDir) + rest;
}

void serve(std::string_view url, std::string_view body) {
    write(served_file(url), body);
}

// The exit code sits beside the body's file, under the same name with ".exitcode" appended.
void serve_exit_code(std::string_view url, int curl_exit_code) {
    write(served_file(url) + ".exitcode", std::to_string(curl_exit_code));
}

// Only the count is stored, as decimal text, not the bytes themselves.
void serve_error_output(std::size_t bytes) {
    write(std::string(kWebDir) + "stderr-bytes", std::to_string(bytes));
}

}  // namespace fake_tools
