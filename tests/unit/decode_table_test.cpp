#include "inflate/decode_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "largest_tables.h"

namespace quillon::inflate_detail {
namespace {

struct TableCase {
    const char* what;
    unsigned symbols;
    unsigned primary;
    std::size_t entries;
    const std::uint32_t* meanings;
    CodeKind kind;
};

const TableCase kTableCases[] = {
    {"literal/length", kLitlenCoded, kLitlenBits, kLitlenEntries, kMeanings.litlen, CodeKind::kLitlen},
    {"distance", kDistCoded, kDistBits, kDistEntries, kMeanings.dist, CodeKind::kDist},
};

// The table sizes are the most that any code a block can send needs, and the code that needs the
// most fills its table to the last entry: built into a heap block of exactly that many entries,
// so that the sanitizers report one entry more.
TEST(DecodeTable, EachTableHoldsTheLargestCodeToItsLastEntry) {
    for (const TableCase& c : kTableCases) {
        SCOPED_TRACE(c.what);
        const testing_support::LargestTable largest = testing_support::largest_table(c.symbols, c.primary);
        EXPECT_EQ(largest.entries, c.entries);
        ASSERT_EQ(largest.lengths.size(), c.symbols);
        // A complete code: its lengths fill the code space exactly.
        const std::uint64_t space = std::accumulate(
            largest.lengths.begin(), largest.lengths.end(), std::uint64_t{0},
            [](std::uint64_t sum, std::uint8_t length) { return length ? sum + (1u << (15 - length)) : sum; });
        EXPECT_EQ(space, 1u << 15);

        const auto table = std::make_unique_for_overwrite<std::uint32_t[]>(c.entries);
        EXPECT_EQ(build_table(table.get(), c.primary, largest.lengths.data(), c.symbols, c.meanings, c.kind),
                  c.entries);
    }
}

// The fixed codes (9 and 5 bits at most) and every pre-code (7 bits at most) stay in the primary
// part.
TEST(DecodeTable, FixedCodesAndThePrecodeNeedNoSubtables) {
    std::uint8_t litlen[kLitlenSymbols];
    std::fill(litlen, litlen + 144, 8);
    std::fill(litlen + 144, litlen + 256, 9);
    std::fill(litlen + 256, litlen + 280, 7);
    std::fill(litlen + 280, litlen + 288, 8);
    const auto litlen_table = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{1} << kLitlenBits);
    EXPECT_EQ(build_table(litlen_table.get(), kLitlenBits, litlen, kLitlenSymbols, kMeanings.litlen, CodeKind::kLitlen),
              std::size_t{1} << kLitlenBits);

    std::uint8_t dist[kDistSymbols];
    std::fill(dist, dist + kDistSymbols, 5);
    const auto dist_table = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{1} << kDistBits);
    EXPECT_EQ(build_table(dist_table.get(), kDistBits, dist, kDistSymbols, kMeanings.dist, CodeKind::kDist),
              std::size_t{1} << kDistBits);

    // The longest pre-code lengths that are complete: 1 to 6 once and 7 twice.
    std::uint8_t precode[kPrecodeSymbols] = {1, 2, 3, 4, 5, 6, 7, 7};
    const auto precode_table = std::make_unique_for_overwrite<std::uint32_t[]>(kPrecodeEntries);
    EXPECT_EQ(
        build_table(precode_table.get(), kPrecodeBits, precode, kPrecodeSymbols, kMeanings.precode, CodeKind::kPrecode),
        kPrecodeEntries);
}

}  // namespace
}  // namespace quillon::inflate_detail
