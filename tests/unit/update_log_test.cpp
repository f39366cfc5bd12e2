#include "update_log.h"

#include <gtest/gtest.h>

using namespace quillon;

TEST(UpdateLog, LineFormat) {
    EXPECT_EQ(format_log_line(1765000000, "installed"), "1765000000 build 4: installed\n");
    EXPECT_EQ(format_log_line(0, ""), "0 build 4: \n");
    // Texts are written as given, line breaks included.
    EXPECT_EQ(format_log_line(7, "a\nb"), "7 build 4: a\nb\n");
}
