// Where a stamped program's digest slot is. stamp_digest finds the slot by the pattern it holds
// until the stamp (program_digest.h), which the stamp then overwrites; so that a tool can check a
// stamped program as the program checks itself (the release command does), stamp_digest first
// writes the slot's place into reserved words of the program's DOS header, which no loader reads.
// The words lie inside the hashed bytes, so the record is covered by the digest it leads to.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quillon {

// e_res2, the DOS header's ten reserved 16-bit words (0x28 to 0x3B); the linker leaves them zero.
inline constexpr std::size_t kSlotRecordOffset = 0x28;
inline constexpr std::size_t kSlotRecordSpace = 20;
inline constexpr std::array<std::uint8_t, 4> kSlotRecordTag = {'Q', 'D', 'S', '1'};
// The tag, then the slot's file offset and its image address, little-endian.
inline constexpr std::size_t kSlotRecordSize = kSlotRecordTag.size() + 4 + 4;
static_assert(kSlotRecordSize <= kSlotRecordSpace);
// e_lfanew, the word after the reserved ones, must stay where the loader reads it.
static_assert(kSlotRecordOffset + kSlotRecordSpace == 0x3C);

struct SlotRecord {
    std::uint32_t offset;  // of the slot's 64 bytes in the file
    std::uint32_t rva;     // the slot's image address less the image base
};

// Writes the record into `file`; false when the file is too short for a DOS header or the
// reserved words are not all zero (someone else's, or a record already there).
bool write_slot_record(std::span<std::uint8_t> file, SlotRecord record);

// The record stamp_digest wrote, or nothing: no tag, or reserved words beyond it not zero.
std::optional<SlotRecord> read_slot_record(std::span<const std::uint8_t> file);

}  // namespace quillon
