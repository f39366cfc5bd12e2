// The Quillon Host files that the setup program carries, and their unpacking.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "setup_error.h"

namespace quillon {

struct PayloadEntry {
    std::string_view name;               // file name in the install directory
    std::span<const std::uint8_t> data;  // the file as one complete raw DEFLATE stream
};

// The five rows in unpacking order, compressed at build time into the setup program's read-only
// data. Defined only in the setup program (payload_table.cpp), not in the test programs.
extern const std::array<PayloadEntry, 5> Payload;

// The total number of unpacked bytes, or the error for the user.
using UnpackResult = std::variant<std::uint64_t, SetupError>;

// Decodes each row in order and writes it over install_directory\name; stops at the first row
// that cannot be decoded or written. The directory must exist.
UnpackResult unpack_entries(std::span<const PayloadEntry> entries, std::string_view install_directory);

// unpack_entries over Payload.
UnpackResult unpack_payload(std::string_view install_directory);

}  // namespace quillon
