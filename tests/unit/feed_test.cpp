/*
 * Tests text_between and read_appcast, which takes a release from the first "<item>" of an appcast
 * by searching the text for markers rather than parsing XML. The build and the version string come
 * from elements, and the url, length and signature come from attributes of the enclosure. The
 * helpers build feeds in layers, enclosure_attributes inside item_with inside feed_of, with
 * defaults of build 5, version 2.0 and length 900, so each case changes one field and keeps the
 * rest valid. A first item that lacks or spoils any field gives nothing, even when a later item is
 * complete.
 */
#include "feed/feed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillon {
namespace {

// The default url; the reader returns it as written, apart from decoding "&amp;".
constexpr std::string_view kUrl = "https://download.example.com/download/Quillon-Host-Setup-5.exe";
// The default signature is only carried through and compared as text in these tests.
constexpr std::string_view kSignature =
    "Qm9ndXMgc2lnbmF0dXJlIGJ5dGVzIGZvciB0aGUgZmVlZCByZWFkZXIgdGVzdHMsIDY0IGJ5dGVzIGxvbmcuLi4uLg==";

// Each attribute is written with a leading space and double quotes, in the order url, length,
// signature; callers append further attributes or pass a whole attribute text of their own.
std::string enclosure_attributes(std::string_view url = kUrl, std::string_view length = "900",
                                 std::string_view signature = kSignature) {
    return " url=\"" + std::string(url) + "\" length=\"" + std::string(length) + "\" sparkle:edSignature=\"" +
           std::string(signature) + "\"";
}

// One item laid out the way the vendor's feed is, over several lines.
std::string item_with(std::string_view build, std::string_view version, std::string_view enclosure) {
    // A title, a date and a type attribute surround the needed fields, so the reader must pass
    // over text it does not use.
    return "<item>\n  <title>Quillon Host</title>\n  <sparkle:version>" + std::string(build) +
           "</sparkle:version>\n  <sparkle:shortVersionString>" + std::string(version) +
           "</sparkle:shortVersionString>\n  <pubDate>Mon, 01 Sep 2025 10:00:00 +0000</pubDate>\n"
           "  <enclosure" +
           std::string(enclosure) + " type=\"application/octet-stream\"/>\n</item>\n";
}

// The items go after a declaration, an rss element and a channel title, as in a whole feed.
std::string feed_of(std::string_view items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\">\n"
           "<channel>\n<title>Quillon Host</title>\n" +
           std::string(items) + "</channel>\n</rss>\n";
}

// With no arguments this gives a feed that reads as build 5, version 2.0, length 900.
std::string feed_with(std::string_view build = "5", std::string_view version = "2.0",
                      std::string_view enclosure = enclosure_attributes()) {
    return feed_of(item_with(build, version, enclosure));
}

TEST(Feed, TextBetweenFindsTheFirstOpeningAndTheFirstClosingAfterIt) {
    struct Case {
        std::string_view text, open, close;
        std::optional<std::string_view> expected;
    };
    // The search for the closing marker starts only after the opening one. In "</a><a>x</a>" the
    // opening is at index 4, so the leading "</a>" is passed over, and a nested opening is kept as
    // part of the text.
    const Case cases[] = {
        {"<a>x</a>", "<a>", "</a>", "x"},
        {"<a></a>", "<a>", "</a>", ""},
        {"<a>x</a><a>y</a>", "<a>", "</a>", "x"},
        {"</a><a>x</a>", "<a>", "</a>", "x"},  // a closing marker before the opening one is skipped
        {"<a>x<a>y</a>", "<a>", "</a>", "x<a>y"},
        {"<a>x", "<a>", "</a>", std::nullopt},
        {"x</a>", "<a>", "</a>", std::nullopt},
        {"", "<a>", "</a>", std::nullopt},
        {"<A>x</a>", "<a>", "</a>", std::nullopt},  // case-sensitive
        {"\"v\"", "\"", "\"", "v"},                 // the same marker both ways
        {"\"", "\"", "\"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_between(c.text, c.open, c.close), c.expected);
    }
}

TEST(Feed, TextBetweenReturnsAViewIntoTheText) {
    const std::string text = "ab<x>value</x>";
    const auto between = text_between(text, "<x>", "</x>");
    ASSERT_TRUE(between);
    // The result points into the given string, five bytes in, just past "ab<x>", so it is valid
    // only as long as that string lives.
    EXPECT_EQ(between->data(), text.data() + 5);
    EXPECT_EQ(between->size(), 5u);
}

// A single line with only the needed fields is enough; no wrapper elements or white space are
// required.
TEST(Feed, ReadsTheMinimalOneLineItem) {
    const std::string feed =
        "<item><sparkle:version>5</sparkle:version><sparkle:shortVersionString>2.0"
        "</sparkle:shortVersionString><enclosure url=\"https://download.example.com/download/a.exe\""
        " length=\"900\" sparkle:edSignature=\"c2ln\"/></item>";
    const auto item = read_appcast(feed);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->build, 5u);
    EXPECT_EQ(item->version, "2.0");
    EXPECT_EQ(item->url, "https://download.example.com/download/a.exe");
    EXPECT_EQ(item->length, 900u);
    EXPECT_EQ(item->signature, "c2ln");
}

// The second item has the higher build 9, yet the first one is returned.
TEST(Feed, ReadsOnlyTheFirstItemOfAWholeFeed) {
    const std::string feed = feed_of(item_with("7", "2.1", enclosure_attributes(kUrl, "123456")) +
                                     item_with("9", "3.0", enclosure_attributes()));
    const auto item = read_appcast(feed);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->build, 7u);
    EXPECT_EQ(item->version, "2.1");
    EXPECT_EQ(item->url, kUrl);
    EXPECT_EQ(item->length, 123456u);
    EXPECT_EQ(item->signature, kSignature);
}

TEST(Feed, ReadsTheBuildByTheNumberRuleAfterTrimming) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> build;
    };
    // The build is trimmed of white space, including wide Unicode spaces. It must then be an
    // optional plus sign followed by decimal digits that fit in 32 bits. Leading zeros are
    // dropped, so "0012" reads as 12.
    const Case cases[] = {
        {"5", 5},
        {" 12 ", 12},
        {"+12", 12},
        {"\n\t 0012\r\n", 12},
        {"\xe3\x80\x80"
         "7"
         "\xc2\xa0",
         7},  // U+3000 and U+00A0 are trimmed too
        {"4294967295", 4294967295u},
        {"0", 0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"1.5", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"4294967296", std::nullopt},
        {"\xe2\x80\x8b"
         "5",
         std::nullopt},  // U+200B is not white space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto item = read_appcast(feed_with(c.text));
        // ASSERT_EQ ends the whole test at the first row whose presence disagrees, so later rows
        // go unchecked after such a failure.
        ASSERT_EQ(item.has_value(), c.build.has_value());
        if (item) EXPECT_EQ(item->build, *c.build);
    }
}

// The length follows the same number rule but is not trimmed and may use the full 64-bit range.
TEST(Feed, ReadsTheLengthByTheNumberRuleWithoutTrimming) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> length;
    };
    const Case cases[] = {
        {"100", 100},
        {"+100", 100},
        {"0", 0},
        {"00900", 900},
        {"18446744073709551615", 18446744073709551615ull},
        {" 100", std::nullopt},
        {"100 ", std::nullopt},
        {"", std::nullopt},
        {"-100", std::nullopt},
        {"1e3", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto item = read_appcast(feed_with("5", "2.0", enclosure_attributes(kUrl, c.text)));
        ASSERT_EQ(item.has_value(), c.length.has_value());
        if (item) EXPECT_EQ(item->length, *c.length);
    }
}

TEST(Feed, TurnsAmpersandEntitiesInTheUrlIntoAmpersandsInOnePass) {
    struct Case {
        std::string_view written, read;
    };
    // Only "&amp;" is decoded, left to right in one pass, so "&amp;amp;" yields "&amp;" rather
    // than "&".
    const Case cases[] = {
        {"https://h/download/a.exe?x=1&amp;y=2", "https://h/download/a.exe?x=1&y=2"},
        {"&amp;&amp;", "&&"},
        {"&amp;amp;", "&amp;"},  // the output of a replacement is not looked at again
        {"&amp;amp;amp;", "&amp;amp;"},
        {"&&amp;amp;", "&&amp;"},
        {"&amp", "&amp"},
        {"&AMP;", "&AMP;"},
        {"&lt;&gt;&#38;&quot;", "&lt;&gt;&#38;&quot;"},  // no other entity is decoded
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const auto item = read_appcast(feed_with("5", "2.0", enclosure_attributes(c.written)));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->url, c.read);
    }
}

TEST(Feed, KeepsTextFieldsAsWrittenApartFromTrimmingTheVersion) {
    // The version is trimmed, but its entities stay undecoded. The signature keeps its spaces and
    // entities, and an empty signature or version still gives an item.
    const auto item = read_appcast(feed_with("5", " \n2.0 &amp; &lt;beta&gt;\t", enclosure_attributes(kUrl, "1", "")));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->version, "2.0 &amp; &lt;beta&gt;");
    EXPECT_EQ(item->signature, "");

    const auto spaced = read_appcast(feed_with("5", "", enclosure_attributes(kUrl, "1", " a b=&amp; ")));
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->version, "");
    EXPECT_EQ(spaced->signature, " a b=&amp; ");
}

TEST(Feed, FindsAttributesInAnyOrderAndIgnoresLookAlikes) {
    // The element gives the build, not an attribute of the same name on the enclosure; other
    // attributes that merely end in a searched name are not taken for it.
    const std::string enclosure =
        " sparkle:edSignature=\"c2ln\" sparkle:version=\"9\" data-url=\"https://elsewhere/\""
        " xlength=\"1\" length=\"42\" url=\"https://download.example.com/download/b.exe\"";
    // "xlength" comes before "length" here, so a match on the bare name would read 1 instead of
    // 42.
    const auto item = read_appcast(feed_with("6", "2.0", enclosure));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->build, 6u);
    EXPECT_EQ(item->length, 42u);
    EXPECT_EQ(item->url, "https://download.example.com/download/b.exe");
    EXPECT_EQ(item->signature, "c2ln");
}

TEST(Feed, FollowsTheTextNotTheXml) {
    // A commented-out item is still the first "<item>" of the text.
    const std::string commented = feed_of(
        "<!-- <item><sparkle:version>8</sparkle:version>"
        "<sparkle:shortVersionString>old</sparkle:shortVersionString>"
        "<enclosure" +
        enclosure_attributes() + "/></item> -->\n" + item_with("9", "3.0", enclosure_attributes()));
    // Comment markers mean nothing to the reader, so build 8 and version "old" are taken from
    // inside the comment.
    const auto item = read_appcast(commented);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->build, 8u);
    EXPECT_EQ(item->version, "old");

    // The element's markers are found wherever they lie inside the item, even after the enclosure.
    const std::string reordered = "<item><enclosure" + enclosure_attributes() +
                                  "/><sparkle:shortVersionString>2.0</sparkle:shortVersionString>"
                                  "<sparkle:version>5</sparkle:version></item>";
    const auto late = read_appcast(reordered);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->build, 5u);
}

TEST(Feed, GivesNothingForAnUnusableFirstItem) {
    const std::string complete = item_with("5", "2.0", enclosure_attributes());
    const std::string no_signature = item_with("5", "2.0", " url=\"" + std::string(kUrl) + "\" length=\"900\"");
    struct Case {
        std::string_view what;
        std::string feed;
    };
    // These rows show how literal the matching is. An "<item " with a space, single quotes, spaces
    // around the equals sign, upper-case names and a line break before an attribute all fail. A
    // ">" inside a value cuts the enclosure short before that value's closing quote.
    const Case cases[] = {
        {"empty feed", ""},
        {"no item", feed_of("")},
        {"item never closed", feed_of("<item><sparkle:version>5</sparkle:version>")},
        {"item tag with a space",
         "<item ><sparkle:version>5</sparkle:version>"
         "<sparkle:shortVersionString>2.0</sparkle:shortVersionString>"
         "<enclosure" +
             enclosure_attributes() + "/></item>"},
        {"item tag with attributes",
         "<item id=\"1\"><sparkle:version>5</sparkle:version>"
         "<sparkle:shortVersionString>2.0</sparkle:shortVersionString>"
         "<enclosure" +
             enclosure_attributes() + "/></item>"},
        {"first item lacks a signature", feed_of(no_signature + complete)},
        {"enclosure only outside the item",
         feed_of("<enclosure" + enclosure_attributes() +
                 "/>\n<item><sparkle:version>5"
                 "</sparkle:version><sparkle:shortVersionString>2.0</sparkle:shortVersionString>"
                 "</item>")},
        {"build only outside the item",
         "<sparkle:version>5</sparkle:version><item><sparkle:shortVersionString>2.0"
         "</sparkle:shortVersionString><enclosure" +
             enclosure_attributes() + "/></item>"},
        {"no version element",
         "<item><sparkle:version>5</sparkle:version><enclosure" + enclosure_attributes() + "/></item>"},
        {"version element not closed",
         "<item><sparkle:version>5</sparkle:version><sparkle:shortVersionString>2.0"
         "<enclosure" +
             enclosure_attributes() + "/></item>"},
        {"url in single quotes",
         feed_with("5", "2.0", " url='" + std::string(kUrl) + "' length=\"900\" sparkle:edSignature=\"x\"")},
        {"line break before url",
         feed_with("5", "2.0", "\nurl=\"" + std::string(kUrl) + "\" length=\"900\" sparkle:edSignature=\"x\"")},
        {"space around the equals sign",
         feed_with("5", "2.0", " url=\"a\" length = \"900\" sparkle:edSignature=\"x\"")},
        {"upper-case attribute name", feed_with("5", "2.0", " URL=\"a\" length=\"900\" sparkle:edSignature=\"x\"")},
        {"'>' inside an attribute value ends the enclosure",
         feed_with("5", "2.0", " url=\"https://h/download/a>b\" length=\"900\" sparkle:edSignature=\"x\"")},
        {"attribute value never closed",
         "<item><sparkle:version>5</sparkle:version><sparkle:shortVersionString>2.0"
         "</sparkle:shortVersionString><enclosure length=\"900\" sparkle:edSignature=\"x\" url=\"a></item>"},
        {"enclosure never closed",
         "<item><sparkle:version>5</sparkle:version><sparkle:shortVersionString>2.0"
         "</sparkle:shortVersionString><enclosure" +
             enclosure_attributes() + "</item>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row must give no item at all, not a partial one.
        EXPECT_EQ(read_appcast(c.feed), std::nullopt);
    }
}

TEST(Feed, AGreaterThanSignAfterTheNeededAttributesDoesNoHarm) {
    // The enclosure ends at its first ">", which here lies inside the title value after url,
    // length and signature, so all three are still read.
    const auto item = read_appcast(feed_with("5", "2.0", enclosure_attributes() + " title=\"a > b\""));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->signature, kSignature);
}

}  // namespace
}  // namespace quillon
