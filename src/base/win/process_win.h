// Child processes that the updater starts itself: curl and the downloaded setup program.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct CapturedRun {
    DWORD exit_code = 0;
    std::vector<std::uint8_t> output;  // everything the child wrote to standard output
    bool timed_out = false;            // the child was still running at the limit and was ended
};

// Runs `program` with `args` hidden (CREATE_NO_WINDOW), standard input from the null device,
// standard output and standard error to pipes that are both drained at once, so a child that
// writes much to either never stalls. Standard error is thrown away. A child still running after
// `time_limit_ms` is terminated. Nothing when the child could not be started; `start_error` then
// receives the Win32 code.
std::optional<CapturedRun> run_captured(std::string_view program, std::span<const std::string> args,
                                        DWORD time_limit_ms = INFINITE, DWORD* start_error = nullptr);

// Starts `program` hidden with this process's standard handles, environment and current
// directory, and does not wait for it. 0 on success, else the Win32 code.
DWORD start_detached(std::string_view program, std::span<const std::string> args);

}  // namespace quillon
