#include "update_log.h"

#include <build_config.h>
#include <gtest/gtest.h>

#include <string>

using namespace quillon;

TEST(UpdateLog, LineFormat) {
    const std::string build = " build " + std::to_string(kBuildNumber) + ": ";
    EXPECT_EQ(format_log_line(1765000000, "installed"), "1765000000" + build + "installed\n");
    EXPECT_EQ(format_log_line(0, ""), "0" + build + "\n");
    // Texts are written as given, line breaks included.
    EXPECT_EQ(format_log_line(7, "a\nb"), "7" + build + "a\nb\n");
}

TEST(UpdateLog, SecondsFromTheSystemClock) {
    constexpr std::uint64_t epoch = 116444736000000000ull;
    EXPECT_EQ(unix_seconds_from_filetime(0), 0u);
    EXPECT_EQ(unix_seconds_from_filetime(epoch - 1), 0u);
    EXPECT_EQ(unix_seconds_from_filetime(epoch), 0u);
    EXPECT_EQ(unix_seconds_from_filetime(epoch + 9999999), 0u);
    EXPECT_EQ(unix_seconds_from_filetime(epoch + 10000000), 1u);
    EXPECT_EQ(unix_seconds_from_filetime(epoch + 17650000001234567ull), 1765000000u);
}
