// The Quillon Host files that the setup program carries, and their unpacking.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/win/background_flush_win.h"

namespace quillon {

struct PayloadEntry {
    std::string_view name;               // file name in the install directory
    std::span<const std::uint8_t> data;  // the file as one complete raw DEFLATE stream
};

// The five rows in unpacking order, compressed at build time into the setup program's read-only
// data. Defined only in the setup program (payload_table_win.cpp), not in the test programs.
using Payload = std::array<PayloadEntry, 5>;
extern const Payload kPayload;

// Decodes each row in order and writes it over install_directory\name; stops at the first row
// that cannot be decoded or written. The directory must exist. Each file written is handed to
// `flush`, whose wait() tells whether all of them reached the disk.
Result<std::uint64_t> unpack_entries(std::span<const PayloadEntry> entries, std::string_view install_directory,
                                     BackgroundFlush& flush);

// unpack_entries over kPayload.
Result<std::uint64_t> unpack_payload(std::string_view install_directory, BackgroundFlush& flush);

}  // namespace quillon
