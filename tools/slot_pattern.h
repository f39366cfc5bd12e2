// Where the build finds a linked program's digest slot: by the pattern the slot holds until
// stamp_digest writes the digest over it (program_digest/program_digest.h).
#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace quillon {

// The offset of the pattern's one occurrence in `file`, or nothing when it occurs never or more
// than once.
std::optional<std::uint64_t> find_slot_pattern(std::span<const std::uint8_t> file);

}  // namespace quillon
