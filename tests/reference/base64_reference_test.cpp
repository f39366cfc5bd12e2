// The strict Base64 rule against libsodium's decoder, which implements the same rule when
// given the original alphabet, no characters to ignore, and a check that it read every byte;
// except that libsodium 1.0.18 takes any byte from 0x80 up for a letter of the alphabet. The
// rule refuses those bytes, so for texts that hold one the expected answer is "undecodable".
#include <gtest/gtest.h>
#include <sodium.h>

#include <random>
#include <string>

#include "crypto/base64.h"

namespace quillon {
namespace {

std::optional<std::vector<std::uint8_t>> sodium_decode(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t size = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    if (end != text.data() + text.size()) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

void expect_same(const std::string& text) {
    EXPECT_EQ(decode_base64(text), sodium_decode(text)) << '"' << text << '"';
}

TEST(Base64Reference, RandomTextsFromAMixedAlphabet) {
    // Mostly valid letters, with padding, URL-safe letters, white space and other bytes mixed in.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string others = std::string("==== -_\n\r\t.\0\xff", 13);
    std::mt19937 random(4648);
    int accepted = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string text(random() % 13, ' ');
        for (auto& c : text)
            c = random() % 8 == 0 ? others[random() % others.size()] : letters[random() % 64];
        const auto ours = decode_base64(text);
        ASSERT_EQ(ours, sodium_decode(text)) << '"' << text << '"';
        accepted += ours.has_value();
    }
    EXPECT_GT(accepted, 1000);
}

TEST(Base64Reference, MutatedEncodings) {
    std::mt19937 random(1951);
    const std::string inserts = std::string("A=+/-_ \n\0", 9);
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> bytes(random() % 70);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        const std::string genuine = encode_base64(bytes);
        ASSERT_EQ(sodium_decode(genuine), bytes);
        ASSERT_EQ(decode_base64(genuine), bytes);
        if (genuine.empty()) continue;

        std::string text = genuine;
        const std::size_t at = random() % text.size();
        switch (round % 6) {
            case 0:
                text.erase(at, 1);
                break;
            case 1:
                text.insert(at, 1, inserts[random() % inserts.size()]);
                break;
            case 2:
                text[at] = static_cast<char>(random());
                break;
            case 3:
                text += random() % 2 ? "=" : "\n";
                break;
            case 4:
                text.erase(text.find_last_not_of('=') + 1);
                break;
            case 5: {
                // Touch the last data character, which may carry unused bits.
                const std::size_t last = text.find_last_not_of('=');
                text[last] = static_cast<char>(text[last] ^ (1 << (random() % 3)));
                break;
            }
        }
        expect_same(text);
    }
}

// The exception above, shown: libsodium accepts these texts, the rule does not.
TEST(Base64Reference, BytesAboveAsciiAreRefusedWhereLibsodiumAcceptsThem) {
    for (int byte = 0x80; byte <= 0xff; ++byte) {
        const std::string text = {'A', 'A', static_cast<char>(byte), 'A'};
        std::uint8_t bytes[3];
        std::size_t size = 0;
        const char* end = nullptr;
        const bool sodium_accepts = sodium_base642bin(bytes, sizeof bytes, text.data(), text.size(), nullptr, &size,
                                                      &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
                                    end == text.data() + text.size();
        EXPECT_TRUE(sodium_accepts) << "libsodium changed: compare these texts directly again";
        EXPECT_FALSE(decode_base64(text).has_value()) << "byte " << byte;
    }
}

TEST(Base64Reference, EmptyAndPaddingOnly) {
    for (const char* text : {"", "=", "==", "===", "====", "A", "AA", "AAA", "AA==", "AAA=", "AA=A"}) {
        expect_same(text);
    }
}

}  // namespace
}  // namespace quillon
