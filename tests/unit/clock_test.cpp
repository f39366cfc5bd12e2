/*
 * Checks unix_millis_from_filetime, and whole_seconds of its result, against FILETIME counts of
 * 100 ns ticks since 1601.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillon {
namespace {

TEST(Clock, MillisecondsAndSecondsSince1970FromFiletime) {
    // 1970 as a FILETIME. There are 10,000 ticks to a millisecond and 10,000,000 to a second.
    constexpr std::uint64_t epoch = 116444736000000000ull;
    struct Case {
        std::uint64_t filetime;
        std::uint64_t millis;
        std::uint64_t seconds;
    };
    // Times before 1970 give 0, and every fraction is cut off rather than rounded.
    const Case cases[] = {
        {0, 0, 0},
        {epoch - 1, 0, 0},  // before 1970
        {epoch, 0, 0},
        {epoch + 9'999, 0, 0},  // 0.9999 ms is truncated
        {epoch + 10'000, 1, 0},
        {epoch + 9'999'999, 999, 0},  // a second less 100 ns is still second 0 in the log
        {epoch + 10'000'000, 1000, 1},
        {epoch + 19'999'999, 1999, 1},
        {epoch + 17650000001234567ull, 1765000000123, 1765000000},
        {133801632001234567ull, 1735689600123, 1735689600},  // 2025-01-01 00:00:00.1234567 UTC
        {18446744073709551615ull, 1833029933770955ull, 1833029933770ull},
    };
    // The trace prints the FILETIME of a failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filetime);
        EXPECT_EQ(unix_millis_from_filetime(c.filetime), c.millis);
        EXPECT_EQ(whole_seconds(unix_millis_from_filetime(c.filetime)), c.seconds);
    }
}

}  // namespace
}  // namespace quillon
