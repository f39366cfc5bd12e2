// The record stamp_digest leaves in the DOS header, on the edges of the space it has.
#include "slot_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillon {
namespace {

TEST(SlotRecord, FitsTheReservedWordsExactlyAndRefusesWhatIsNotOurs) {
    constexpr SlotRecord record{0x12345678, 0x9ABCDEF0};
    // The reserved words end where e_lfanew starts: a file that short still takes the record.
    std::vector<std::uint8_t> file(kSlotRecordOffset + kSlotRecordSpace, 0);
    ASSERT_TRUE(write_slot_record(file, record));
    const auto read = read_slot_record(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->offset, record.offset);
    EXPECT_EQ(read->rva, record.rva);
    EXPECT_EQ(file[kSlotRecordOffset + 4], 0x78);  // little-endian, after the tag

    // One byte shorter has no room; a record already there or someone else's word stays.
    std::vector<std::uint8_t> short_file(kSlotRecordOffset + kSlotRecordSpace - 1, 0);
    EXPECT_FALSE(write_slot_record(short_file, record));
    EXPECT_FALSE(read_slot_record(short_file));
    EXPECT_FALSE(write_slot_record(file, record));
    std::vector<std::uint8_t> used(kSlotRecordOffset + kSlotRecordSpace, 0);
    used[kSlotRecordOffset + kSlotRecordSpace - 1] = 1;
    EXPECT_FALSE(write_slot_record(used, record));

    // Read back only with the tag and nothing after the record.
    auto untagged = file;
    untagged[kSlotRecordOffset] ^= 1;
    EXPECT_FALSE(read_slot_record(untagged));
    auto trailing = file;
    trailing[kSlotRecordOffset + kSlotRecordSize] = 1;
    EXPECT_FALSE(read_slot_record(trailing));
}

}  // namespace
}  // namespace quillon
