#include "inflate/reserved_bytes_win.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quillon {

namespace {

// Commits are made in whole pages, and a region is reserved in units of 64 KiB.
constexpr std::size_t kReserveUnit = std::size_t{1} << 16;

std::size_t round_up(std::size_t size, std::size_t unit) {
    return (size + unit - 1) / unit * unit;
}

}  // namespace

ReservedBytes::~ReservedBytes() {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
}

std::uint8_t* ReservedBytes::grow(std::size_t capacity) {
    if (capacity <= committed_) return base_;
    if (capacity > SIZE_MAX / 4) return nullptr;
    const std::size_t wanted = round_up(capacity, kReserveUnit);
    if (wanted > reserved_) {
        // Rare (a file of more than the reservation): one copy into a larger region.
        const std::size_t size = std::max(reservation_, round_up(capacity * 4, kReserveUnit));
        void* region = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
        if (!region) return nullptr;
        if (!VirtualAlloc(region, wanted, MEM_COMMIT, PAGE_READWRITE)) {
            VirtualFree(region, 0, MEM_RELEASE);
            return nullptr;
        }
        if (base_) {
            std::memcpy(region, base_, committed_);
            VirtualFree(base_, 0, MEM_RELEASE);
        }
        base_ = static_cast<std::uint8_t*>(region);
        reserved_ = size;
        committed_ = wanted;
        return base_;
    }
    // Committed pages read as zero without being written: only what the decoder fills is touched.
    if (!VirtualAlloc(base_ + committed_, wanted - committed_, MEM_COMMIT, PAGE_READWRITE)) return nullptr;
    committed_ = wanted;
    return base_;
}

}  // namespace quillon
