/*
 * Runs one table of texts through parse_build_number, which yields a 32-bit value, and
 * parse_length, which yields a 64-bit one, showing that they accept the same syntax and differ
 * only in range. Accepted text is an optional single plus sign followed by one or more ASCII
 * digits, leading zeros allowed. Anything else gives nullopt: a sign alone, a minus, spaces, hex,
 * exponents, non-ASCII digits or a trailing NUL.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon {
namespace {

struct NumberCase {
    std::string_view text;
    std::optional<std::uint32_t> build;
    std::optional<std::uint64_t> length;
};

// The largest uint64_t, 2^64 - 1; one more, 18446744073709551616, overflows parse_length.
constexpr std::uint64_t kMax64 = 18446744073709551615ull;

// Rows from 4294967296 up to kMax64 parse as lengths but not as build numbers, and leading zeros
// never count toward overflow.
const NumberCase kNumberCases[] = {
    {"0", 0, 0},
    {"5", 5, 5},
    {"+12", 12, 12},
    {"007", 7, 7},
    {"+0005", 5, 5},
    {"4294967295", 4294967295u, 4294967295ull},
    {"0004294967295", 4294967295u, 4294967295ull},
    {"4294967296", std::nullopt, 4294967296ull},
    {"18446744073709551615", std::nullopt, kMax64},
    {"000018446744073709551615", std::nullopt, kMax64},
    {"18446744073709551616", std::nullopt, std::nullopt},
    {"99999999999999999999", std::nullopt, std::nullopt},
    {"", std::nullopt, std::nullopt},
    {"+", std::nullopt, std::nullopt},
    {"-", std::nullopt, std::nullopt},
    {"-1", std::nullopt, std::nullopt},
    {"-0", std::nullopt, std::nullopt},
    {"++5", std::nullopt, std::nullopt},
    {"+-5", std::nullopt, std::nullopt},
    {"1.5", std::nullopt, std::nullopt},
    {"12a", std::nullopt, std::nullopt},
    {"0x10", std::nullopt, std::nullopt},
    {" 5", std::nullopt, std::nullopt},
    {"5 ", std::nullopt, std::nullopt},
    {"5\n", std::nullopt, std::nullopt},
    {"1e3", std::nullopt, std::nullopt},
    {"\xd9\xa5", std::nullopt, std::nullopt},  // ARABIC-INDIC DIGIT FIVE is not an ASCII digit
    {std::string_view("5\0", 2), std::nullopt, std::nullopt},
};

TEST(Numbers, BuildAndLengthFollowOneRule) {
    for (const auto& c : kNumberCases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        EXPECT_EQ(parse_build_number(c.text), c.build);
        EXPECT_EQ(parse_length(c.text), c.length);
    }
}

}  // namespace
}  // namespace quillon
