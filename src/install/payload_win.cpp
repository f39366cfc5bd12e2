#include "install/payload_win.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "install/inflate.h"
#include "shared/locations.h"

namespace quillon {

namespace {

SetupError damaged(std::string_view name) {
    return {"This installer is damaged (" + std::string(name) + "). Please download it again."};
}

SetupError not_written(std::string_view name, SetupError error) {
    return within("Couldn't write " + std::string(name), std::move(error));
}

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

Result<std::uint64_t> unpack_entries(std::span<const PayloadEntry> entries, std::string_view install_directory,
                                     BackgroundFlush& flush) {
    std::uint64_t total = 0;
    for (const PayloadEntry& entry : entries) {
        // Only one file is held in memory at a time: the buffer goes at the end of each pass.
        ReservedBytes file;
        const std::optional<std::size_t> size = inflate_raw(entry.data, file);
        if (!size) return damaged(entry.name);
        const std::span<const std::uint8_t> bytes(file.data(), *size);
        Result<UniqueHandle> written = write_new_contents(join_path(install_directory, entry.name), bytes);
        if (!written) return not_written(entry.name, written.error());
        flush.start(std::move(*written), "Couldn't write " + std::string(entry.name));
        total += *size;
    }
    return total;
}

}  // namespace quillon
