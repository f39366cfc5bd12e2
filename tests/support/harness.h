// The end-to-end test harness: runs the real setup program inside a throwaway Wine prefix and
// reads back what it did (files, registry, the fake tools' records, message boxes).
#pragma once
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_records.h"

namespace e2e {

// The build's own setup program, and a program of a variant build folder (build/windows/<name>).
std::string setup_exe();
std::string variant_setup_exe(std::string_view variant);
// A Linux path as Wine sees it (Z:\...).
std::string windows_path(std::string_view linux_path);

struct MessageBoxSeen {
    std::string title;
    std::string text;
    enum class Icon { none, error, information, other } icon = Icon::none;
};

struct RunResult {
    DWORD exit_code = 0;
    bool timed_out = false;
    std::string output;  // standard output, when captured
    std::vector<MessageBoxSeen> boxes;
};

struct RunOptions {
    std::chrono::milliseconds timeout{60000};
    bool capture_output = true;
    // Every message box of the run is read and closed with OK, unless this is false.
    bool close_boxes = true;
    // Leaves a box open this long before pressing OK.
    std::chrono::milliseconds box_delay{0};
};

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// Starts a program without waiting (for stand-in hosts); returns its process handle.
HANDLE start(const std::string& program, const std::vector<std::string>& args);
// Waits for a program started otherwise to end, reading and closing its message boxes as run()
// does; its output is not captured.
RunResult wait_for(HANDLE process, const RunOptions& options = {});

// What the fake tools recorded, and the fake web server behind the fake curl.exe.
using fake_tools::clear_tool_calls;
using fake_tools::recorded_task_files;
using fake_tools::serve;
using fake_tools::serve_exit_code;
using fake_tools::set_tool_exit_code;
using fake_tools::tool_calls;

// Files.
std::optional<std::string> read_file(std::string_view path);
void write_file(std::string_view path, std::string_view bytes);
bool exists(std::string_view path);
void make_directories(std::string_view path);

// This process's environment; nothing when the variable is unset.
std::optional<std::string> environment_variable(std::string_view name);

// Registry (64-bit view).
std::optional<std::string> registry_string(HKEY root, std::string_view key, std::string_view value);
std::optional<DWORD> registry_dword(HKEY root, std::string_view key, std::string_view value);
bool registry_key_exists(HKEY root, std::string_view key);
// The value names of a key in the order the registry lists them.
std::vector<std::string> registry_value_names(HKEY root, std::string_view key);

// The usual places of the product in the prefix.
std::string install_dir();
std::string state_dir();
std::string update_dir();

// updates.log with the "{time} build {n}: " prefix of each line removed; the build of each line
// in `builds` when given.
std::vector<std::string> update_log(std::vector<std::string>* builds = nullptr);

// How many processes of an image are running, by name (letter case ignored).
int running(const std::wstring& image);

// Polls until `done` holds or the time is up.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Registers a WebView2 runtime version where Microsoft's updater puts it for the machine.
void pretend_webview2_present();

}  // namespace e2e
