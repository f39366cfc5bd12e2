// Runs a program under a small debugger that can stop it as it is about to start a program or to
// write into a file, so a test can look at the machine in the moment between what the program did
// before and what it does after, or end it right there as a crash or a power cut would. It can
// also make writes into a file fail as they would on a full disk.
#pragma once
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/win/handles_win.h"

namespace e2e {

class DebuggedRun {
public:
    // Starts `program` with `args` under this thread's debugging (only that process, not its
    // children), and lets it run until its libraries are loaded. Only this thread may use the
    // object afterwards.
    DebuggedRun(const std::string& program, const std::vector<std::string>& args);
    ~DebuggedRun();
    DebuggedRun(const DebuggedRun&) = delete;
    DebuggedRun& operator=(const DebuggedRun&) = delete;

    explicit operator bool() const { return static_cast<bool>(process_); }

    // Lets the program run until `done` holds, looked at every 50 ms; false at the time limit.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // From now on, the program stops once, as it enters the system's process creation (which every
    // start of a program goes through, failing or not). False with `why` when that cannot be
    // arranged.
    bool stop_at_next_start(std::string* why);
    // From now on, the program stops once, as it enters the system's one write call (which every
    // WriteFile goes through) to write into a file whose name, the last part of its path, starts
    // with `name_start` (letter case ignored); the write is not made yet. Writes into other files
    // go on.
    bool stop_at_write(std::wstring_view name_start, std::string* why);
    // From now on, the `nth` write into a file whose name starts with `name_start`, and every later
    // one, fails with STATUS_DISK_FULL without being made, as when the disk has no room left for
    // what that file needs; the program does not stop for them.
    bool fail_writes(std::wstring_view name_start, int nth, std::string* why);
    // How many writes were failed so.
    int failed_writes() const { return failed_writes_; }
    // Lets the program run until it has stopped at a start or a write; false when it ended or the
    // time ran out.
    bool run_to_stop(std::chrono::milliseconds limit);
    // The command line of the start the program is stopped at.
    const std::wstring& stopped_start() const { return stopped_start_; }
    // Ends the program where it stands, as a crash or a power cut would; false when it did not end.
    bool end_here();
    // Lets the program go on, stopping no more (failing writes still fail), until it ends; its exit
    // code, or nothing at the time limit.
    std::optional<DWORD> run_to_end(std::chrono::milliseconds limit);

private:
    struct Breakpoint {
        BYTE* address = nullptr;
        BYTE replaced_byte = 0;
        bool set = false;
    };
    enum class Event { none, stopped, ended };
    // Waits for one debug event and handles it; a stop is left pending.
    Event next(DWORD wait_ms);
    // A thread reached a breakpoint: true when the program is to stop there.
    bool on_breakpoint(const DEBUG_EVENT& event, Breakpoint& hit);
    bool prepare(Breakpoint& breakpoint, const char* function, std::string* why);
    bool wanted(const Breakpoint& breakpoint) const;
    void set_wanted_breakpoints();
    void go_on();

    quillon::UniqueHandle process_;
    bool loaded_ = false;
    Breakpoint start_;
    Breakpoint write_;
    bool stop_at_start_ = false;
    std::wstring stop_write_name_;  // empty: no stop at a write
    std::wstring failing_write_name_;
    int writes_until_failing_ = 0;
    int failed_writes_ = 0;
    // The thread running the instruction under a breakpoint, which goes back once it has run.
    DWORD stepping_thread_ = 0;
    std::wstring stopped_start_;
    std::optional<DEBUG_EVENT> pending_;  // the stop, not yet continued
    std::optional<DWORD> exit_code_;
};

}  // namespace e2e
