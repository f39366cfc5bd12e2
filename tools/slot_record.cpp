/*
 * Keeps the slot's place in the DOS header's reserved words. Writing fills them only when all
 * twenty bytes are zero, putting the tag and then two little-endian 32-bit words. Reading accepts
 * the record only when the tag matches and the bytes after the two words are still zero, as
 * writing leaves them.
 */
#include "slot_record.h"

#include <algorithm>

namespace quillon {

namespace {

// Least significant byte first: 0x00012345 becomes 45 23 01 00.
void put32(std::span<std::uint8_t> at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get32(std::span<const std::uint8_t> at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{at[i]} << (8 * i);
    return value;
}

}  // namespace

bool write_slot_record(std::span<std::uint8_t> file, SlotRecord record) {
    if (file.size() < kSlotRecordOffset + kSlotRecordSpace) return false;
    const auto space = file.subspan(kSlotRecordOffset, kSlotRecordSpace);
    // A non-zero byte means a record or foreign data is already there, so nothing is overwritten.
    if (std::any_of(space.begin(), space.end(), [](std::uint8_t b) { return b != 0; })) return false;
    std::copy(kSlotRecordTag.begin(), kSlotRecordTag.end(), space.begin());
    put32(space.subspan(kSlotRecordTag.size()), record.offset);
    put32(space.subspan(kSlotRecordTag.size() + 4), record.rva);
    return true;
}

std::optional<SlotRecord> read_slot_record(std::span<const std::uint8_t> file) {
    if (file.size() < kSlotRecordOffset + kSlotRecordSpace) return std::nullopt;
    const auto space = file.subspan(kSlotRecordOffset, kSlotRecordSpace);
    if (!std::equal(kSlotRecordTag.begin(), kSlotRecordTag.end(), space.begin())) return std::nullopt;
    // Skips the 12-byte record, leaving the last 8 bytes of the space.
    const auto rest = space.subspan(kSlotRecordSize);
    if (std::any_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; })) return std::nullopt;
    return SlotRecord{get32(space.subspan(kSlotRecordTag.size())), get32(space.subspan(kSlotRecordTag.size() + 4))};
}

}  // namespace quillon
