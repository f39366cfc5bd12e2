#include "base/win/background_flush_win.h"

#include <utility>

namespace quillon {

BackgroundFlush::~BackgroundFlush() {
    (void)wait();
}

DWORD WINAPI BackgroundFlush::run(void* context) {
    auto& flush = *static_cast<Flush*>(context);
    if (flush.file) {
        if (!FlushFileBuffers(flush.file.get())) flush.error = GetLastError();
    } else {
        (void)RegFlushKey(flush.key.get());
    }
    // Closed at once: the writer's handle shares nothing, and others may want the file next.
    flush.file.reset();
    flush.key.reset();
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
    // Without a thread of its own the flush is made here: slower, but just as durable.
    flush->thread.reset(CreateThread(nullptr, 0, &BackgroundFlush::run, flush.get(), 0, nullptr));
    if (!flush->thread) run(flush.get());
    flushes_.push_back(std::move(flush));
}

Status BackgroundFlush::wait() {
    Status result = success();
    for (const std::unique_ptr<Flush>& flush : flushes_) {
        if (flush->thread) WaitForSingleObject(flush->thread.get(), INFINITE);
        if (flush->error != ERROR_SUCCESS && result) result = within(flush->what, win32_error(flush->error));
    }
    flushes_.clear();
    return result;
}

}  // namespace quillon
