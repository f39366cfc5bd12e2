// Runs a program under a small debugger that can stop it as it is about to start a program, so a
// test can look at the machine in the moment between what the program did before a start and
// what it does after it, which no stand-in can show when the start itself fails.
#pragma once
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/win/handles_win.h"

namespace e2e {

class DebuggedRun {
public:
    // Starts `program` with `args` under this thread's debugging (only that process, not its
    // children). Only this thread may use the object afterwards.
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
    // Lets the program run until it has stopped there; false when it ended or the time ran out.
    bool run_to_start(std::chrono::milliseconds limit);
    // Lets the program go on, without stopping again, until it ends; its exit code, or nothing at
    // the time limit.
    std::optional<DWORD> run_to_end(std::chrono::milliseconds limit);

private:
    enum class Event { none, start_reached, ended };
    // Waits for one debug event and handles it; a stop at the start is left pending.
    Event next(DWORD wait_ms);
    void go_on();

    quillon::UniqueHandle process_;
    BYTE* start_address_ = nullptr;
    BYTE replaced_byte_ = 0;
    bool stop_set_ = false;
    std::optional<DEBUG_EVENT> pending_;  // the stop at the start, not yet continued
    std::optional<DWORD> exit_code_;
};

}  // namespace e2e
