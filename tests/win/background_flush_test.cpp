#include "base/win/background_flush_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "system_call_hook.h"
#include "test_files.h"

namespace quillon {
namespace {

using test_hooks::SystemCallHook;

struct FlushSeen {
    HANDLE file;
    DWORD thread;
};
std::mutex seen_lock;
std::vector<FlushSeen> seen;
decltype(&FlushFileBuffers) real_flush = nullptr;

BOOL WINAPI recording_flush(HANDLE file) {
    {
        std::lock_guard lock(seen_lock);
        seen.push_back({file, GetCurrentThreadId()});
    }
    return real_flush(file);
}

std::string folder() {
    const std::string path = temp_dir() + "background-flush-test";
    EXPECT_TRUE(create_directories(path));
    return path;
}

UniqueHandle open_file(const std::string& path, DWORD access) {
    return UniqueHandle(CreateFileW(to_wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Opens the named file in the folder for writing and starts its flush; the handle, for matching
// the flushes seen, or nothing when the file could not be opened.
HANDLE start_writable(BackgroundFlush& flush, const std::string& dir, const char* name) {
    UniqueHandle file = open_file(dir + "\\" + name, GENERIC_WRITE);
    const HANDLE handle = file ? file.get() : nullptr;
    if (file) flush.start(std::move(file), std::string("Couldn't write ") + name);
    return handle;
}

// FlushFileBuffers recorded (which file, on which thread) for as long as a test runs.
class BackgroundFlushing : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hook_.imported());
        real_flush = reinterpret_cast<decltype(&FlushFileBuffers)>(hook_.original());
        std::lock_guard lock(seen_lock);
        seen.clear();
    }

private:
    SystemCallHook hook_{"FlushFileBuffers", reinterpret_cast<void*>(&recording_flush)};
};

TEST_F(BackgroundFlushing, FlushesEveryFileOnceOnOneThreadAwayFromTheCallersInTheOrderStarted) {
    const std::string dir = folder();
    std::vector<HANDLE> started;

    BackgroundFlush flush;
    for (const char* name : {"a", "b", "c"}) {
        started.push_back(start_writable(flush, dir, name));
        ASSERT_TRUE(started.back());
    }
    ASSERT_TRUE(flush.wait());

    std::lock_guard lock(seen_lock);
    ASSERT_EQ(seen.size(), started.size());
    for (HANDLE file : started) {
        const auto it = std::find_if(seen.begin(), seen.end(), [&](const FlushSeen& s) { return s.file == file; });
        ASSERT_NE(it, seen.end()) << "a file was never flushed";
        EXPECT_NE(it->thread, GetCurrentThreadId()) << "the flush held up the caller";
    }
    // One thread for all of them, in turn: a thread each costs the install memory at its peak.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].file, started[i]) << "flush " << i << " out of order";
        EXPECT_EQ(seen[i].thread, seen[0].thread) << "flush " << i << " on a thread of its own";
    }
}

TEST_F(BackgroundFlushing, FlushesStartedAfterAWaitAreFlushedAndWaitedForToo) {
    const std::string dir = folder();
    BackgroundFlush flush;
    std::vector<HANDLE> started;
    for (const char* name : {"before", "after"}) {
        started.push_back(start_writable(flush, dir, name));
        ASSERT_TRUE(started.back());
        ASSERT_TRUE(flush.wait());
        std::lock_guard lock(seen_lock);
        ASSERT_EQ(seen.size(), started.size()) << "the wait after " << name << " returned before its flush";
    }
    // A failure after earlier waits is the next wait's to report.
    flush.start(open_file(dir + "\\read-only", GENERIC_READ), "Couldn't write read-only");
    EXPECT_FALSE(flush.wait());
}

TEST_F(BackgroundFlushing, AFlushThatFailsIsReportedInItsOwnWordsAndTheFirstOneWins) {
    const std::string dir = folder();
    BackgroundFlush flush;
    flush.start(open_file(dir + "\\whole", GENERIC_WRITE), "Couldn't write whole");
    // A handle without write access cannot be flushed, on Windows as under Wine.
    flush.start(open_file(dir + "\\first", GENERIC_READ), "Couldn't write first");
    flush.start(open_file(dir + "\\second", GENERIC_READ), "Couldn't write second");

    const Status waited = flush.wait();

    ASSERT_FALSE(waited);
    EXPECT_EQ(error_text(waited.error()), "Couldn't write first: " + os_error_text(ERROR_ACCESS_DENIED));
    // Waited for: a second wait has nothing left to report.
    EXPECT_TRUE(flush.wait());
}

}  // namespace
}  // namespace quillon
