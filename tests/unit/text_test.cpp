/*
 * Tests the UTF-8/UTF-16 conversions, sanitize_utf8 and trim_white_space. Well-formed text must
 * round-trip unchanged through both conversions and through sanitize_utf8. Ill-formed UTF-8 and
 * unpaired surrogates become U+FFFD. For bytes, sanitize_utf8 must agree with a trip through
 * UTF-16 and back. Trimming removes only the listed Unicode white-space characters at the ends and
 * returns a view into its argument.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace quillon {
namespace {

// The UTF-8 encoding of U+FFFD, as the round-trip table below confirms.
constexpr std::string_view kReplacementUtf8 = "\xef\xbf\xbd";

// Turns bytes into spaced hex so that failure messages show exact bytes. The 4-byte buffer holds
// two digits, a space and the terminating NUL.
std::string hex(std::string_view bytes) {
    std::string out;
    char buffer[4];
    for (const char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x ", static_cast<unsigned char>(c));
        out += buffer;
    }
    return out;
}

std::string hex16(std::u16string_view units) {
    std::string out;
    // Room for four hex digits, a space and the NUL; a char16_t never needs more than four digits.
    char buffer[6];
    for (const char16_t c : units) {
        std::snprintf(buffer, sizeof buffer, "%04x ", static_cast<unsigned>(c));
        out += buffer;
    }
    return out;
}

TEST(Text, WellFormedUtf8RoundTripsThroughUtf16) {
    struct Case {
        std::string_view utf8;
        std::u16string_view utf16;
    };
    // Each line sits at a boundary between encodings. These are the last one-byte and first
    // two-byte forms, the last two-byte and first three-byte forms, and the code points just below
    // and above the surrogate range. The last three-byte form follows, then U+10000 and U+10FFFF
    // as surrogate pairs. The embedded NUL case gives explicit lengths so the NUL isn't taken as
    // the end.
    const Case cases[] = {
        {"", u""},
        {"Quillon Host", u"Quillon Host"},
        {std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
        {"\x7f", u"\x7f"},
        {"\xc2\x80", u"\x0080"},
        {"\xdf\xbf", u"\x07ff"},
        {"\xe0\xa0\x80", u"\x0800"},
        {"\xed\x9f\xbf", u"\xd7ff"},
        {"\xee\x80\x80", u"\xe000"},
        {"\xef\xbf\xbd", u"\xfffd"},
        {"\xef\xbf\xbf", u"\xffff"},
        {"\xf0\x90\x80\x80", u"\xd800\xdc00"},
        {"\xf0\x9f\x93\xb1", u"\xd83d\xdcf1"},
        {"\xf4\x8f\xbf\xbf", u"\xdbff\xdfff"},
        {"C:\\Program Files\\Quillon Host \xc3\xa9\xe2\x82\xac", u"C:\\Program Files\\Quillon Host \u00e9\u20ac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.utf8));
        EXPECT_EQ(hex16(utf8_to_utf16(c.utf8)), hex16(c.utf16));
        EXPECT_EQ(hex(utf16_to_utf8(c.utf16)), hex(c.utf8));
        // Well-formed input must come back from sanitize_utf8 byte for byte.
        EXPECT_EQ(sanitize_utf8(c.utf8), c.utf8);
    }
}

// Each maximal ill-formed run becomes one U+FFFD, and the character after it survives.
TEST(Text, IllFormedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string_view bytes;
        std::u16string_view utf16;
    };
    // Maximal runs can be worked out from the table. E0 must be followed by A0..BF, so in E0 80 80
    // the 80 breaks the run and each of the three bytes is its own U+FFFD. E2 82, by contrast, is
    // a valid prefix, so it makes a single U+FFFD. In the last case, F0 9F 93 is one run, and the
    // next F0 starts a complete character that survives.
    const Case cases[] = {
        {"\x80", u"\xfffd"},                                // lone continuation byte
        {"a\xbf\x80z", u"a\xfffd\xfffdz"},                  // two continuation bytes: two runs
        {"\xc0\x80", u"\xfffd\xfffd"},                      // overlong NUL
        {"\xc1\xbf", u"\xfffd\xfffd"},                      // overlong
        {"\xe0\x80\x80", u"\xfffd\xfffd\xfffd"},            // overlong three-byte form
        {"\xed\xa0\x80", u"\xfffd\xfffd\xfffd"},            // encoded high surrogate
        {"\xed\xbf\xbf", u"\xfffd\xfffd\xfffd"},            // encoded low surrogate
        {"\xf0\x80\x80\x80", u"\xfffd\xfffd\xfffd\xfffd"},  // overlong four-byte form
        {"\xf4\x90\x80\x80", u"\xfffd\xfffd\xfffd\xfffd"},  // above U+10FFFF
        {"\xf5\x80", u"\xfffd\xfffd"},
        {"\xfe\xff", u"\xfffd\xfffd"},
        {"\xc3", u"\xfffd"},  // truncated at the end
        {"\xe2\x82", u"\xfffd"},
        {"\xf0\x9f\x93", u"\xfffd"},
        {"\xe2\x82z", u"\xfffdz"},              // truncated before ASCII
        {"\xe2\x82\xc3\xa9", u"\xfffd\x00e9"},  // truncated before a good character
        {"\xf0\x9f\x93\xf0\x9f\x93\xb1", u"\xfffd\xd83d\xdcf1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.bytes));
        const std::u16string utf16 = utf8_to_utf16(c.bytes);
        EXPECT_EQ(hex16(utf16), hex16(c.utf16));
        // Both paths must replace the same runs in the same way.
        EXPECT_EQ(hex(sanitize_utf8(c.bytes)), hex(utf16_to_utf8(utf16)));
    }
}

TEST(Text, UnpairedSurrogatesBecomeReplacementCharacters) {
    struct Case {
        std::u16string_view utf16;
        std::string utf8;
    };
    const std::string r(kReplacementUtf8);
    // A high surrogate followed by a whole pair is replaced on its own, and the pair still
    // converts. A reversed pair gives two replacements.
    const Case cases[] = {
        {u"\xd800", r},
        {u"\xdc00", r},
        {u"a\xd83dz", "a" + r + "z"},
        {u"\xdcf1\xd83d", r + r},                         // reversed pair
        {u"\xd83d\xd83d\xdcf1", r + "\xf0\x9f\x93\xb1"},  // high, then a whole pair
        {u"\xd83d\xdcf1\xdcf1", "\xf0\x9f\x93\xb1" + r},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex16(c.utf16));
        EXPECT_EQ(hex(utf16_to_utf8(c.utf16)), hex(c.utf8));
    }
}

TEST(Text, TrimRemovesEveryWhiteSpaceCharacterAtBothEnds) {
    const std::string_view white_space[] = {
        "\t",           "\n",           "\v",           "\f",           "\r",           " ",
        "\xc2\x85",      // U+0085
        "\xc2\xa0",      // U+00A0
        "\xe1\x9a\x80",  // U+1680
        "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85",
        "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89",
        "\xe2\x80\x8a",  // U+2000..U+200A
        "\xe2\x80\xa8",  // U+2028
        "\xe2\x80\xa9",  // U+2029
        "\xe2\x80\xaf",  // U+202F
        "\xe2\x81\x9f",  // U+205F
        "\xe3\x80\x80",  // U+3000
    };
    for (const auto ws : white_space) {
        SCOPED_TRACE(hex(ws));
        // With ws between "12" and "3", only the ends may be trimmed; the middle copy must stay.
        const std::string padded = std::string(ws) + "12" + std::string(ws) + "3" + std::string(ws);
        EXPECT_EQ(trim_white_space(padded), std::string("12") + std::string(ws) + "3");
        // Text made only of white space trims to empty.
        EXPECT_EQ(trim_white_space(std::string(ws) + std::string(ws)), "");
    }
}

TEST(Text, TrimKeepsLookAlikesAndBrokenBytes) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    // Only exact encodings of listed characters are trimmed. A lone C2 or A0 byte, or a truncated
    // E2 80, stops trimming at that point and is kept. So in " \xe2\x80" the leading space goes
    // and the broken tail stays.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" 5 ", "5"},
        {"\xe2\x80\x8b"
         "5",
         "\xe2\x80\x8b"
         "5"},                               // U+200B ZERO WIDTH SPACE: not white space
        {"5\xef\xbb\xbf", "5\xef\xbb\xbf"},  // U+FEFF BOM: not white space
        {"\xe1\xa0\x8e"
         "5",
         "\xe1\xa0\x8e"
         "5"},  // U+180E: no longer white space
        {"\x1c"
         "5",
         "\x1c"
         "5"},                      // U+001C: not in the list
        {"\xc2 5", "\xc2 5"},       // a broken byte is not white space
        {" \xe2\x80", "\xe2\x80"},  // truncated U+2000 at the end stays
        {"\xa0 5", "\xa0 5"},       // a bare 0xA0 byte is not U+00A0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.text));
        EXPECT_EQ(hex(trim_white_space(c.text)), hex(c.trimmed));
    }
}

TEST(Text, TrimReturnsAViewIntoItsArgument) {
    // U+3000 takes three bytes and the space one, so the trimmed text starts 4 bytes in. Because
    // the result is a view, the argument must outlive it.
    const std::string text = "\xe3\x80\x80 2.0\n";
    const std::string_view trimmed = trim_white_space(text);
    EXPECT_EQ(trimmed.data(), text.data() + 4);
    EXPECT_EQ(trimmed, "2.0");
}

}  // namespace
}  // namespace quillon
