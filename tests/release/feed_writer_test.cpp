/*
 * Checks the release feed writer by round trip: each item is first passed by version_problem and
 * url_problem, then formatted by format_item, inserted by add_first_item into a feed, and read
 * back with read_appcast, which must give every field back unchanged. Other tests pin the exact
 * text format_item writes, the versions, URLs and host names the checks refuse, and where
 * add_first_item puts a new item in hand-kept and empty feeds.
 */
#include "feed_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/error_text.h"
#include "feed/feed.h"

namespace quillon::release {
namespace {

constexpr std::string_view kHost = "download.example.com";
constexpr std::string_view kSignature =
    "Qm9ndXMgc2lnbmF0dXJlIGJ5dGVzIGZvciB0aGUgZmVlZCByZWFkZXIgdGVzdHMsIDY0IGJ5dGVzIGxvbmcuLi4uLg==";

// Signature and length are fixed, so each case varies only version, build and URL; the default URL
// lies under the download prefix for kHost.
AppcastItem item(std::string version, std::uint32_t build,
                 std::string url = "https://download.example.com/download/a.exe") {
    return {std::move(version), std::move(url), std::string(kSignature), 1032893, build};
}

// ASSERT_TRUE returns from this helper when nothing was read, so the field comparisons below never
// dereference an empty optional.
void expect_same(const std::optional<AppcastItem>& read, const AppcastItem& meant) {
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, meant.version);
    EXPECT_EQ(read->build, meant.build);
    EXPECT_EQ(read->url, meant.url);
    EXPECT_EQ(read->length, meant.length);
    EXPECT_EQ(read->signature, meant.signature);
}

TEST(FeedWriter, EveryAcceptedItemReadsBackUnchanged) {
    // The cases cover both ends of the uint32 build (0 and 4294967295), quotes and parentheses in
    // a version, a URL ending right at the prefix, a bare ampersand in the query, and text that
    // looks like entities, which must come back literally.
    const AppcastItem items[] = {
        item("1.6.0", 5),
        item("2.0 beta (\"Ash\")", 4294967295u),
        item("\xc3\xa9t\xc3\xa9 2025", 0),  // non-ASCII text inside, white space only in the middle
        item("1.6.0", 6, "https://download.example.com/download/"),
        item("1.6.0", 6, "https://download.example.com/download/a.exe?x=1&y=2&&z"),
        item("1.6.0", 6, "https://download.example.com/download/a.exe?q=&amp;&amp;amp;"),  // entities as data
    };
    for (const auto& meant : items) {
        SCOPED_TRACE(meant.version + " " + meant.url);
        // Both checks must pass first; the round trip is only expected to hold for items they
        // accept.
        ASSERT_FALSE(version_problem(meant.version));
        ASSERT_FALSE(url_problem(meant.url, kHost));
        // new_feed gives a channel with no item (read_appcast finds nothing in it, as checked
        // below), so this also exercises placement in an empty channel.
        const auto feed = add_first_item(new_feed(kHost), format_item(meant));
        ASSERT_TRUE(feed) << error_text(feed.error());
        expect_same(read_appcast(*feed), meant);
    }
}

TEST(FeedWriter, WritesTheItemInTheFeedsUsualForm) {
    // The ampersand in the URL attribute must come out as &amp;, while the version and build
    // appear as written.
    const std::string text = format_item(item("1.6.0", 6, "https://download.example.com/download/a.exe?x=1&y=2"));
    EXPECT_EQ(text,
              "<item><title>Version 1.6.0</title><sparkle:version>6</sparkle:version>"
              "<sparkle:shortVersionString>1.6.0</sparkle:shortVersionString>"
              "<enclosure url=\"https://download.example.com/download/a.exe?x=1&amp;y=2\" length=\"1032893\" "
              "type=\"application/octet-stream\" sparkle:edSignature=\"" +
                  std::string(kSignature) + "\"/></item>");
    const std::string feed = new_feed(kHost);
    EXPECT_NE(feed.find("<rss version=\"2.0\" xmlns:sparkle=\"https://marrowby.com/xml-namespaces/appcast\">"),
              std::string::npos);
    // The fresh feed's channel holds no item, so the reader returns nothing.
    EXPECT_FALSE(read_appcast(feed));
}

TEST(FeedWriter, RefusesVersionsTheReaderWouldNotGiveBack) {
    // Each would read back differently or break the markup: the reader trims leading and trailing
    // white space, U+00A0 included, decodes no entity in the version, and turns broken UTF-8 into
    // U+FFFD; markup characters, newlines and tabs are refused as well.
    const std::string_view refused[] = {
        "",
        " 1.6.0",
        "1.6.0 ",
        "1.6.0\n",
        "\xc2\xa0"
        "1.6.0",  // U+00A0, which the reader trims
        "1.6.0</sparkle:shortVersionString>",
        "<b>1.6</b>",
        "1.6 & 1.7",
        "1.6 &amp; 1.7",  // the reader decodes no entity in the version
        "1.6>",
        "1.6\t0",
        "1.6\xff",  // broken UTF-8 comes back as U+FFFD
    };
    for (const auto version : refused) {
        SCOPED_TRACE(version);
        EXPECT_TRUE(version_problem(version));
    }
}

TEST(FeedWriter, AcceptsOnlyUrlsUnderTheDownloadPrefix) {
    struct Case {
        std::string_view url;
        bool accepted;
    };
    // Acceptance needs the lowercase https scheme, exactly kHost with no port or suffix, a path
    // starting with "/download/" in that case and with its slash, and no quote, angle bracket,
    // space, newline or non-ASCII byte anywhere.
    const Case cases[] = {
        {"https://download.example.com/download/Quillon-Host-Setup-6.exe", true},
        {"https://download.example.com/download/", true},
        {"https://download.example.com/download/a.exe?x=1&y=%22", true},
        {"http://download.example.com/download/a.exe", false},
        {"HTTPS://download.example.com/download/a.exe", false},
        {"https://other.example.com/download/a.exe", false},
        {"https://download.example.com.evil.test/download/a.exe", false},
        {"https://download.example.com:8443/download/a.exe", false},
        {"https://download.example.com/a.exe", false},
        {"https://download.example.com/download", false},
        {"https://download.example.com/downloads/a.exe", false},
        {"https://download.example.com/Download/a.exe", false},
        {"", false},
        {"https://download.example.com/download/a\".exe", false},
        {"https://download.example.com/download/a>.exe", false},
        {"https://download.example.com/download/a<.exe", false},
        {"https://download.example.com/download/a b.exe", false},
        {"https://download.example.com/download/a.exe\n", false},
        {"https://download.example.com/download/\xc3\xa9.exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(!url_problem(c.url, kHost), c.accepted);
    }
}

TEST(FeedWriter, AcceptsOnlyPlainHostNames) {
    EXPECT_FALSE(download_host_problem("download.example.com"));
    // A host with a port still counts as plain; the refused ones are empty or hold a path, a
    // space, a quote or a user part.
    EXPECT_FALSE(download_host_problem("localhost:8443"));
    for (const std::string_view host : {"", "download.example.com/x", "a b", "h\"", "user@host"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(download_host_problem(host));
    }
}

// A feed kept by hand: indented items over several lines, a comment, an item the reader never
// reaches. The new item goes before the first "<item>" with that line's indentation.
TEST(FeedWriter, PutsTheNewItemFirstAndKeepsTheOlderItemsAfterIt) {
    const std::string old_item =
        "    <item>\n"
        "      <title>Version 1.5.0</title>\n"
        "      <sparkle:version>4</sparkle:version>\n"
        "      <sparkle:shortVersionString>1.5.0</sparkle:shortVersionString>\n"
        "      <enclosure url=\"https://download.example.com/download/old.exe\" length=\"9\" "
        "sparkle:edSignature=\"b2xk\" type=\"application/octet-stream\"/>\n"
        "    </item>\n";
    // The comment sits between the channel and the first item, and a second item without a version
    // number follows the old one, so placement and preservation can both be checked.
    const std::string feed =
        "<?xml version=\"1.0\"?>\n<rss version=\"2.0\">\n  <channel>\n    <!-- newest first -->\n" + old_item +
        "    <item>\n      <title>Version 1.0</title>\n    </item>\n  </channel>\n</rss>\n";

    const AppcastItem meant = item("1.6.0", 6);
    const auto written = add_first_item(feed, format_item(meant));
    ASSERT_TRUE(written) << error_text(written.error());
    expect_same(read_appcast(*written), meant);

    // The new item lands right after the comment, prefixed with the four spaces that indent the
    // old "<item>" line and followed by a newline, so the old item keeps its own line unchanged.
    const std::string expected_start =
        "<?xml version=\"1.0\"?>\n<rss version=\"2.0\">\n  <channel>\n    <!-- newest first -->\n    " +
        format_item(meant) + "\n" + old_item;
    EXPECT_EQ(written->substr(0, expected_start.size()), expected_start);
    // Everything after the old item must match the rest of the input byte for byte.
    EXPECT_EQ(written->substr(expected_start.size()), feed.substr(feed.find(old_item) + old_item.size()));

    // Publishing again puts the next one above it.
    const AppcastItem next = item("1.7.0", 7);
    const auto again = add_first_item(*written, format_item(next));
    ASSERT_TRUE(again);
    expect_same(read_appcast(*again), next);
    // The newer build must come earlier in the text, and the reader gives that one back.
    EXPECT_LT(again->find("<sparkle:version>7<"), again->find("<sparkle:version>6<"));
}

TEST(FeedWriter, PlacesTheFirstItemAtTheEndOfAnEmptyChannelOrRefusesWithoutOne) {
    const AppcastItem meant = item("1.6.0", 6);
    // With no "<item>" at all, the item goes immediately before "</channel>", with no white space
    // added.
    const auto one_line = add_first_item("<rss><channel><title>x</title></channel></rss>", format_item(meant));
    ASSERT_TRUE(one_line);
    EXPECT_EQ(*one_line, "<rss><channel><title>x</title>" + format_item(meant) + "</channel></rss>");

    // Without a channel element, or with empty input, add_first_item returns an error instead of a
    // feed.
    EXPECT_FALSE(add_first_item("<rss></rss>", format_item(meant)));
    EXPECT_FALSE(add_first_item("", format_item(meant)));
}

}  // namespace
}  // namespace quillon::release
