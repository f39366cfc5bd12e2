// Runs a program under a small debugger that can stop it as it is about to start a program or to
// write into a file, so a test can look at the machine in the moment between what the program did
// before and what it does after, or end it right there as a crash would. It can also make writes
// into a file fail as they would on a full disk, and keep a journal of what the program asked to
// reach the disk, from which a power cut's losses follow.
#pragma once
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/win/handles_win.h"

namespace e2e {

// One call of the program that matters to what survives a power cut, in the order they came.
struct DiskEvent {
    enum class Kind { write, flush, flush_key, rename } kind;
    std::wstring path;                     // the file's DOS path, or the key's registry path; a rename's source
    std::wstring target{};                 // where a rename goes
    std::uint64_t offset = 0, length = 0;  // what a write covers
};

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
    // From now on, every write, file flush, key flush and rename the program makes (from any of its
    // threads) is kept in the journal; the program does not stop for them.
    bool keep_journal(std::string* why);
    const std::vector<DiskEvent>& journal() const { return journal_; }
    // A power cut as Microsoft documents it for NTFS: whatever the program wrote into a file since
    // that file's last flush never reached the disk, so it reads as zeros (the file keeps its size;
    // creates, renames and deletes are logged at once and survive). Zeroes those bytes in the files
    // as they are now, after the program ended; what was lost, a line a file.
    std::vector<std::string> lose_unflushed_writes();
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
        // The function starts as a system call stub does, with "mov r10, rcx": the debugger runs
        // that instruction for the thread, and the breakpoint never has to be lifted.
        bool starts_with_mov_r10_rcx = false;
    };
    enum class Event { none, stopped, ended };
    // Waits for one debug event and handles it; a stop is left pending.
    Event next(DWORD wait_ms);
    // A thread reached a breakpoint: true when the program is to stop there.
    bool on_breakpoint(const DEBUG_EVENT& event, Breakpoint& hit);
    // What the call at `hit` asks, for a stop, a failed write or the journal: true to stop there.
    // May answer the call itself (a failed write); then `answered` is set.
    bool on_call(Breakpoint& hit, CONTEXT& context, HANDLE thread, bool* answered);
    void record(const Breakpoint& hit, const CONTEXT& context);

    bool prepare(Breakpoint& breakpoint, const char* function, std::string* why);
    std::array<Breakpoint*, 5> breakpoints();
    bool wanted(const Breakpoint& breakpoint) const;
    void set_wanted_breakpoints();
    // Writes the breakpoints now wanted, after a call that wants one more; false with `why` when
    // one could not be written.
    bool arm_wanted_breakpoints(std::string* why);
    void go_on();

    quillon::UniqueHandle process_;
    bool loaded_ = false;
    Breakpoint start_;
    Breakpoint write_;
    Breakpoint flush_;
    Breakpoint flush_key_;
    Breakpoint set_information_;
    bool journal_on_ = false;
    std::vector<DiskEvent> journal_;

    bool stop_at_start_ = false;
    std::wstring stop_write_name_;  // empty: no stop at a write
    std::wstring failing_write_name_;
    int writes_until_failing_ = 0;
    int failed_writes_ = 0;
    // The thread running the instruction under a lifted breakpoint, which goes back once it has
    // run. Only breakpoints of functions that one thread calls are ever lifted.
    DWORD stepping_thread_ = 0;
    std::wstring stopped_start_;
    std::optional<DEBUG_EVENT> pending_;  // the stop, not yet continued
    std::optional<DWORD> exit_code_;
};

}  // namespace e2e
