// Bytes that end exactly where a page no one may touch begins, so that reading one byte past them
// faults in every build, with the sanitizers or without (as under Wine).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quillon::testing_support {

class PageEndBytes {
public:
    explicit PageEndBytes(std::span<const std::uint8_t> bytes) : size_(bytes.size()) {
#ifdef _WIN32
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        const std::size_t page = system.dwPageSize;
#else
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
        const std::size_t usable = (size_ + page - 1) / page * page;
        mapped_ = usable + page;
#ifdef _WIN32
        region_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD was = 0;
        if (!region_ || !VirtualProtect(region_ + usable, page, PAGE_NOACCESS, &was)) return;
#else
        void* region = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) return;
        region_ = static_cast<std::uint8_t*>(region);
        if (mprotect(region_ + usable, page, PROT_NONE) != 0) return;
#endif
        std::copy(bytes.begin(), bytes.end(), region_ + usable - size_);
        start_ = region_ + usable - size_;
    }
    ~PageEndBytes() {
        if (!region_) return;
#ifdef _WIN32
        VirtualFree(region_, 0, MEM_RELEASE);
#else
        munmap(region_, mapped_);
#endif
    }
    PageEndBytes(const PageEndBytes&) = delete;
    PageEndBytes& operator=(const PageEndBytes&) = delete;

    // Empty when the pages could not be had.
    std::span<const std::uint8_t> span() const {
        return start_ ? std::span<const std::uint8_t>(start_, size_) : std::span<const std::uint8_t>();
    }

private:
    std::size_t size_;
    std::size_t mapped_ = 0;
    std::uint8_t* region_ = nullptr;
    const std::uint8_t* start_ = nullptr;
};

}  // namespace quillon::testing_support
