#include "install/webview2.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

// A registry answer as RegGetValueW gives it: the text, its terminator, and zeros behind.
std::u16string buffer_with(std::u16string_view text) {
    std::u16string buffer(64, u'\0');
    buffer.replace(0, text.size(), text);
    return buffer;
}

std::size_t size_of(std::u16string_view text) {
    return (text.size() + 1) * 2;
}

TEST(WebView2, TheVersionCountsAnyVersionButTheZeroOneAndEmpty) {
    struct Case {
        std::u16string_view text;
        bool counts;
    };
    const Case cases[] = {
        {u"120.0.2210.91", true}, {u"1", true},     {u"0.0.0.0", false}, {u"", false},
        {u"0.0.0.0 ", true},      {u"0.0.0", true}, {u"00.0.0.0", true},
    };
    for (const Case& c : cases) {
        const std::u16string buffer = buffer_with(c.text);
        EXPECT_EQ(webview2_version_counts(buffer, size_of(c.text)), c.counts)
            << std::string(c.text.begin(), c.text.end());
    }
}

TEST(WebView2, TheVersionIsReadOnlyToTheReportedSize) {
    // The reported size, not the zeros in the buffer, ends the text: "0.0.0.0" followed by a
    // stale tail is still "0.0.0.0" when the size says so.
    const std::u16string buffer = u"0.0.0.0" + std::u16string(1, u'\0') + u"9.9";
    EXPECT_FALSE(webview2_version_counts(buffer, size_of(u"0.0.0.0")));
    // Fewer than 3 bytes is never a version, whatever the buffer holds.
    EXPECT_FALSE(webview2_version_counts(buffer_with(u"1.0"), 2));
    EXPECT_FALSE(webview2_version_counts(buffer_with(u"1.0"), 0));
    // An unpaired surrogate is replaced, not dropped, and the result is a version.
    const std::u16string broken = buffer_with(u"\xD800");
    EXPECT_TRUE(webview2_version_counts(broken, 4));
}

TEST(WebView2, TheBootstrapperRunsOnlyWithMicrosoftsOwnSignerName) {
    // Windows can make no Microsoft-signed file in a test; the name decision is checked here.
    EXPECT_TRUE(is_bootstrapper_signer("Microsoft Corporation"));
    const std::string_view others[] = {"",
                                       "microsoft corporation",
                                       "Microsoft Corporation ",
                                       " Microsoft Corporation",
                                       "Microsoft Corporation Ltd",
                                       "Microsoft",
                                       "Microsoft Windows",
                                       std::string_view("Microsoft Corporation\0", 22)};
    for (std::string_view other : others)
        EXPECT_FALSE(is_bootstrapper_signer(other)) << other;
}

}  // namespace
}  // namespace quillon
