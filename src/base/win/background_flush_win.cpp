#include "base/win/background_flush_win.h"

#include <utility>

namespace quillon {

BackgroundFlush::~BackgroundFlush() {
    (void)wait();
    if (!flusher_) return;
    AcquireSRWLockExclusive(&lock_);
    ending_ = true;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
    WaitForSingleObject(flusher_.get(), INFINITE);
}

void BackgroundFlush::flush_now(Flush& flush) {
    if (flush.file) {
        if (!FlushFileBuffers(flush.file.get())) flush.error = GetLastError();
    } else {
        (void)RegFlushKey(flush.key.get());
    }
    // Closed at once: the writer's handle shares nothing, and others may want the file next.
    flush.file.reset();
    flush.key.reset();
}

DWORD WINAPI BackgroundFlush::run(void* context) {
    auto& self = *static_cast<BackgroundFlush*>(context);
    AcquireSRWLockExclusive(&self.lock_);
    for (;;) {
        while (self.done_ == self.flushes_.size() && !self.ending_)
            SleepConditionVariableSRW(&self.changed_, &self.lock_, INFINITE, 0);
        if (self.done_ == self.flushes_.size()) break;
        // The entry stays where it is while it is flushed: only wait() removes entries, and only
        // once every one of them is done.
        Flush& next = *self.flushes_[self.done_];
        ReleaseSRWLockExclusive(&self.lock_);
        flush_now(next);
        AcquireSRWLockExclusive(&self.lock_);
        ++self.done_;
        WakeAllConditionVariable(&self.changed_);
    }
    ReleaseSRWLockExclusive(&self.lock_);
    return 0;
}

void BackgroundFlush::start(UniqueHandle file, std::string what) {
    auto flush = std::make_unique<Flush>();
    flush->file = std::move(file);
    flush->what = std::move(what);
    start(std::move(flush));
}

void BackgroundFlush::start(RegistryKey key) {
    auto flush = std::make_unique<Flush>();
    flush->key = std::move(key);
    start(std::move(flush));
}

void BackgroundFlush::start(std::unique_ptr<Flush> flush) {
    if (!flusher_) flusher_.reset(CreateThread(nullptr, 0, &BackgroundFlush::run, this, 0, nullptr));
    AcquireSRWLockExclusive(&lock_);
    const bool queued = static_cast<bool>(flusher_);
    if (!queued) {
        // Without a thread to flush on, the flush is made here: slower, but just as durable. Every
        // entry before it is already done, since none was ever queued.
        ReleaseSRWLockExclusive(&lock_);
        flush_now(*flush);
        AcquireSRWLockExclusive(&lock_);
        ++done_;
    }
    flushes_.push_back(std::move(flush));
    ReleaseSRWLockExclusive(&lock_);
    if (queued) WakeAllConditionVariable(&changed_);
}

Status BackgroundFlush::wait() {
    Status result = success();
    AcquireSRWLockExclusive(&lock_);
    while (done_ < flushes_.size())
        SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
    for (const std::unique_ptr<Flush>& flush : flushes_)
        if (flush->error != ERROR_SUCCESS && result) result = within(flush->what, win32_error(flush->error));
    flushes_.clear();
    done_ = 0;
    ReleaseSRWLockExclusive(&lock_);
    return result;
}

}  // namespace quillon
