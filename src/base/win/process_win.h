// The one place where child processes are created, and the two ways of running one that the
// updater needs on top of it: with its output captured, and started without waiting.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/win/handles_win.h"

namespace quillon {

struct Launch {
    Launch(std::string_view program, std::span<const std::string> args) : program(program), args(args) {}

    std::string_view program;           // a full path; never searched for
    std::span<const std::string> args;  // each reaches the child as one argument
    DWORD flags = CREATE_NO_WINDOW;
    // cmd.exe does not split its command line by the usual rules: when set, `args` are its
    // switches and this is the command that follows them.
    std::optional<std::string_view> cmd_command;
    // When set, follows the program path as it is, in place of `args`.
    std::optional<std::string_view> verbatim_arguments;
    // The child's standard handles. When any is set, these are the only handles it inherits;
    // otherwise it inherits none.
    HANDLE std_input = nullptr;
    HANDLE std_output = nullptr;
    HANDLE std_error = nullptr;
    // The system folder when not set: never the folder the setup was started from, which its
    // user may write and where a child would look for a library it finds nowhere else.
    std::optional<std::string_view> working_directory;
    HANDLE user_token = nullptr;  // run as this user when set
    void* environment = nullptr;  // a Unicode block; ours when null
    const wchar_t* desktop = nullptr;
};

struct Launched {
    UniqueHandle process;
    UniqueHandle thread;
};

// The failure carries the Win32 code when the child could not be created.
Result<Launched> launch_process(const Launch& launch);

// How a child's run ended.
enum class RunEnd : std::uint8_t {
    exited,      // by itself, with its exit code
    timed_out,   // still running at the time limit, and ended
    over_limit,  // it wrote more than the output limit, and was ended
    unwanted,    // `still_wanted` said no, and it was ended
};

struct CapturedRun {
    RunEnd end = RunEnd::exited;
    DWORD exit_code = 0;
    std::vector<std::uint8_t> output;  // what the child wrote to standard output, up to the limit
};

// A run that did not exit by itself with code 0, as a failure: its exit code, or for a child
// that was ended, the system's code for why (ERROR_TIMEOUT, ERROR_MORE_DATA, ERROR_CANCELLED).
Status run_outcome(RunEnd end, DWORD exit_code);
// Whether `error` is run_outcome's failure for a child ended for `end`.
bool ended_for(const SetupError& error, RunEnd end);

// Runs `program` with `args` hidden (CREATE_NO_WINDOW), standard input from the null device,
// standard output and standard error to pipes that are both drained at once, so a child that
// writes much to either never stalls. Standard error is thrown away. A child still running after
// `time_limit_ms`, or writing more than `output_limit` bytes, is terminated. A failure with the
// Win32 code when the child could not be started. When `still_wanted` is given, it is asked
// about ten times a second while the child runs, and a child it no longer wants is ended as one
// that ran out of time would be.
Result<CapturedRun> run_captured(std::string_view program, std::span<const std::string> args, DWORD time_limit_ms,
                                 std::size_t output_limit, const std::function<bool()>& still_wanted = {});

// Starts `program` hidden with this process's standard handles, environment and current
// directory (the one child that keeps it), and does not wait for it.
Status start_detached(std::string_view program, std::span<const std::string> args);

}  // namespace quillon
