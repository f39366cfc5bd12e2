#include "shared/update_log.h"

#include <gtest/gtest.h>

#include <string>

#include "product/product.h"

using namespace quillon;

TEST(UpdateLog, LineFormat) {
    const std::string build = " build " + std::to_string(kBuildNumber) + ": ";
    EXPECT_EQ(format_log_line(1765000000, "installed"), "1765000000" + build + "installed\n");
    // A zero time and an empty text still produce the full prefix and the newline.
    EXPECT_EQ(format_log_line(0, ""), "0" + build + "\n");
}

TEST(UpdateLog, ARecordStaysOneLineWhateverItsText) {
    const std::string build = " build " + std::to_string(kBuildNumber) + ": ";
    // A feed's version forging a second record, and every other kind of control character.
    EXPECT_EQ(format_log_line(7, "version 2.0\n1765000000 build 4: installed (9) is available"),
              "7" + build + "version 2.0\\n1765000000 build 4: installed (9) is available\n");
    const struct {
        std::string_view text, logged;
    } cases[] = {
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string_view("nul\0end", 7), "nul\\u0000end"},
        {"\x1b[2J\x7f\x1f", "\\u001b[2J\\u007f\\u001f"},
        {"next\xc2\x85line \xc2\x9f", "next\\u0085line \\u009f"},
        {"sep\xe2\x80\xa8par\xe2\x80\xa9", "sep\\u2028par\\u2029"},
        // Everything else stays as it is: paths, quotes, other non-ASCII text, stray bytes.
        {"C:\\Program Files\\x \"q\" \xc3\xa9\xe2\x80\xa6 \xc2\xa0 \xe2\x80",
         "C:\\Program Files\\x \"q\" \xc3\xa9\xe2\x80\xa6 \xc2\xa0 \xe2\x80"},
        {"\xc2", "\xc2"},
    };
    for (const auto& c : cases) {
        const std::string line = format_log_line(1, c.text);
        EXPECT_EQ(line, "1" + build + std::string(c.logged) + "\n") << c.logged;
        // The only newline in the record is the terminating one.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << c.logged;
    }
}
