// Flushing files and registry keys to the disk while the caller goes on with other work. What a
// sequence vouches for must reach the disk before the record that says "done" does; a flush can
// take a while, so it runs beside the steps that follow and is waited for just before that record.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/win/handles_win.h"

namespace quillon {

class BackgroundFlush {
public:
    BackgroundFlush() = default;
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;
    // Waits for the flushes still to come, so no handle outlives the flusher, and ends it.
    ~BackgroundFlush();

    // Queues `file` (open for writing) for flushing by the one thread that flushes, in the order
    // started. A failure is reported by wait(), as part of `what` ("Couldn't write Quillon Host.exe").
    void start(UniqueHandle file, std::string what);
    // Queues a registry key for flushing. Its failure is not reported: a key that cannot be written
    // or flushed is left as it is, as with every failure of the registrations.
    void start(RegistryKey key);
    // Waits for every flush started so far; the first failure in the order they were started.
    Status wait();

private:
    struct Flush {
        UniqueHandle file;  // a file, or else
        RegistryKey key;    // a key
        std::string what;
        DWORD error = ERROR_SUCCESS;
    };
    static void flush_now(Flush& flush);
    static DWORD WINAPI run(void* self);
    void start(std::unique_ptr<Flush> flush);

    // One thread for all the flushes, not one each: a thread costs the process its stack and, under
    // Wine, more memory of its own, and the disk takes the flushes one at a time anyway.
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
    std::vector<std::unique_ptr<Flush>> flushes_;  // started and not yet waited for, in order
    std::size_t done_ = 0;                         // the first `done_` of them are flushed
    bool ending_ = false;
    UniqueHandle flusher_;
};

}  // namespace quillon
