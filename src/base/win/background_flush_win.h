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
    // Waits for the flushes still running, so no handle outlives its thread.
    ~BackgroundFlush();

    // Starts flushing `file` (open for writing) on a thread of its own. A failure is reported by
    // wait(), as part of `what` ("Couldn't write Quillon Host.exe").
    void start(UniqueHandle file, std::string what);
    // Starts flushing a registry key. Its failure is not reported: a key that cannot be written
    // or flushed is left as it is, as with every failure of the registrations.
    void start(RegistryKey key);
    // Waits for every flush started so far; the first failure in the order they were started.
    Status wait();

private:
    struct Flush {
        UniqueHandle file;  // a file, or else
        RegistryKey key;    // a key
        std::string what;
        UniqueHandle thread;
        DWORD error = ERROR_SUCCESS;
    };
    static DWORD WINAPI run(void* flush);
    void start(std::unique_ptr<Flush> flush);

    std::vector<std::unique_ptr<Flush>> flushes_;
};

}  // namespace quillon
