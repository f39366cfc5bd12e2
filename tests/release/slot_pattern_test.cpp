// How stamp_digest finds the digest slot: by the pattern, only when it occurs exactly once,
// wherever that is in the file, its very start and end included.
#include "slot_pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "program_digest/program_digest.h"

namespace quillon {
namespace {

constexpr std::size_t kFileSize = 0x800;
constexpr std::size_t kLastPlace = kFileSize - kProgramDigestSize;

TEST(SlotPattern, FoundOnlyWhereItOccursExactlyOnce) {
    struct Case {
        const char* what;
        std::vector<std::size_t> places;  // where the pattern is written
        std::optional<std::uint64_t> found;
    };
    const Case cases[] = {
        {"nowhere", {}, std::nullopt},           {"once, among the data", {0x640}, 0x640},
        {"once, at the start", {0}, 0},          {"once, ending at the file's end", {kLastPlace}, kLastPlace},
        {"twice", {0x208, 0x640}, std::nullopt}, {"at the start and the end", {0, kLastPlace}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Bytes that hold no part of the pattern by chance: it is text, these are not.
        std::vector<std::uint8_t> file(kFileSize);
        for (std::size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<std::uint8_t>(0x80 | (i * 7));
        for (const std::size_t place : c.places)
            std::memcpy(&file[place], kProgramDigestPattern.data(), kProgramDigestSize);
        EXPECT_EQ(find_slot_pattern(file), c.found) << c.what;
    }
    // A pattern cut short by the end of the file is none.
    std::vector<std::uint8_t> cut(kProgramDigestPattern.begin(), kProgramDigestPattern.end() - 1);
    EXPECT_EQ(find_slot_pattern(cut), std::nullopt);
}

}  // namespace
}  // namespace quillon
