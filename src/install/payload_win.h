// The Quillon Host files that the setup program carries, and their unpacking.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/win/background_flush_win.h"
#include "install/inflate.h"

namespace quillon {

struct PayloadEntry {
    std::string_view name;               // file name in the install directory
    std::span<const std::uint8_t> data;  // the file as one complete raw DEFLATE stream
};

// The five rows in unpacking order, compressed at build time into the setup program's read-only
// data. Defined only in the setup program (payload_table_win.cpp), not in the test programs.
using Payload = std::array<PayloadEntry, 5>;
extern const Payload kPayload;

// Decoding memory on address space reserved up front: growing commits more of it, so nothing
// decoded is copied and nothing is zero-filled twice. Past the reservation it moves once to a
// reservation four times the size asked for.
class ReservedBytes final : public InflateOutput {
public:
    static constexpr std::size_t kDefaultReservation = std::size_t{1} << 30;

    explicit ReservedBytes(std::size_t reservation = kDefaultReservation) : reservation_(reservation) {}
    ReservedBytes(const ReservedBytes&) = delete;
    ReservedBytes& operator=(const ReservedBytes&) = delete;
    ~ReservedBytes();

    std::uint8_t* grow(std::size_t capacity) override;
    const std::uint8_t* data() const { return base_; }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t reserved_ = 0;
    std::size_t committed_ = 0;
    std::size_t reservation_;
};

// Decodes each row in order and writes it over install_directory\name; stops at the first row
// that cannot be decoded or written. The directory must exist. Each file written is handed to
// `flush`, whose wait() tells whether all of them reached the disk.
Result<std::uint64_t> unpack_entries(std::span<const PayloadEntry> entries, std::string_view install_directory,
                                     BackgroundFlush& flush);

// unpack_entries over kPayload.
Result<std::uint64_t> unpack_payload(std::string_view install_directory, BackgroundFlush& flush);

}  // namespace quillon
