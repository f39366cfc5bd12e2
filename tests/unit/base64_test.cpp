/*
 * Tests decode_base64 and encode_base64 against known pairs in both directions. It also checks
 * that every non-canonical spelling is refused, that each short final group has exactly one
 * accepted spelling, and that every length from 0 to 300 round-trips.
 */
#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quillon {
namespace {

// Copies each char into one byte, so an escaped literal such as "\xfb" becomes 251.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64, DecodesRfc4648Examples) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
    };
    // Checking both directions means the encoder must produce exactly the padded spelling that the
    // decoder accepts.
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(decode_base64(text), bytes_of(bytes)) << text;
        EXPECT_EQ(encode_base64(bytes_of(bytes)), text);
    }
}

TEST(Base64, RefusesAllButTheCanonicalSpelling) {
    const std::pair<const char*, std::string> cases[] = {
        {"padding removed", "Zg"},
        {"padding short", "Zg="},
        {"padding extra", "Zm9v===="},
        {"three pads", "Z==="},
        {"only padding", "===="},
        {"pad where data needs none", "Zm9v="},
        {"pad inside", "Zg==Zg=="},
        {"pad then data", "Zg=A"},
        {"unused bits set, one byte", "Zh=="},
        {"unused bits set, two bytes", "Zm9="},
        {"length not a multiple of 4", "Zm9vY"},
        {"trailing line break", "Zm9v\n"},
        {"carriage return and line break", "Zm9v\r\n"},
        {"space inside", "Zm 9v"},
        {"leading space", " Zm9v"},
        {"tab", "Zm9\tv"},
        {"URL-safe minus", "-m9v"},
        {"URL-safe underscore", "Zm9_"},
        {"NUL byte", std::string("Zm9\0", 4)},
        {"byte above ASCII", "Zm9\xc3"},
        {"dot", "Zm9."},
    };
    // The case name is printed rather than the text, since some texts hold line breaks, tabs or a
    // NUL byte.
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(decode_base64(text).has_value()) << name;
}

// Of the 64 * 64 spellings of a one-byte group "XY==", exactly 256 decode, one per byte; of
// the 64^3 two-byte groups "XYZ=", exactly 65536, one per byte pair.
TEST(Base64, EachShortGroupHasExactlyOneSpelling) {
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t accepted_singles = 0;
    std::vector<bool> singles(256);
    for (char x : alphabet) {
        for (char y : alphabet) {
            // One byte uses x's 6 bits and the top 2 of y's. The 4 low bits of y must be zero, so
            // 64 * 4 = 256 spellings pass.
            const auto decoded = decode_base64(std::string{x, y, '=', '='});
            if (!decoded) continue;
            ASSERT_EQ(decoded->size(), 1u);
            ++accepted_singles;
            // Marking each decoded byte shows that the 256 accepted spellings give 256 different
            // bytes.
            singles[(*decoded)[0]] = true;
        }
    }
    EXPECT_EQ(accepted_singles, 256u);
    EXPECT_EQ(std::count(singles.begin(), singles.end(), true), 256);

    std::size_t accepted = 0;
    std::vector<bool> pairs(65536);
    for (char x : alphabet) {
        for (char y : alphabet) {
            for (char z : alphabet) {
                // Two bytes use 16 of the 18 bits, so z's low 2 bits must be zero, which leaves 64
                // * 64 * 16 = 65536 spellings.
                const auto decoded = decode_base64(std::string{x, y, z, '='});
                if (!decoded) continue;
                ASSERT_EQ(decoded->size(), 2u);
                ++accepted;
                // The pair is indexed high byte first, which covers 0 to 65535.
                pairs[(*decoded)[0] * 256 + (*decoded)[1]] = true;
            }
        }
    }
    EXPECT_EQ(accepted, 65536u);
    EXPECT_EQ(std::count(pairs.begin(), pairs.end(), true), 65536);
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::vector<std::uint8_t> bytes;
    for (int length = 0; length <= 300; ++length) {
        const std::string text = encode_base64(bytes);
        // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
        EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        EXPECT_EQ(decode_base64(text), bytes) << "length " << length;
        // The byte is appended after the check, so pass n tests n bytes. Because 97 is odd, any
        // 256 consecutive lengths produce every byte value.
        bytes.push_back(static_cast<std::uint8_t>(length * 97 + 13));
    }
}

}  // namespace
}  // namespace quillon
