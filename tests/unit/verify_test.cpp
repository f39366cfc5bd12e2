/*
 * Tests for verify_download_with_key, which accepts a downloaded file only when its size equals
 * the item's declared length and its bytes match the item's base64 signature under a base64
 * Ed25519 key. The fixture starts from a genuine combination that passes. Each test changes one
 * part of it, whether the content, the declared length, the signature text or the key text, and
 * expects verify() to refuse. The last test checks that verify_download, which takes no key
 * argument, uses the built-in kUpdateKey.
 */
#include "update/verify.h"

#include <gtest/gtest.h>

#include "crypto/base64.h"
#include "crypto/ed25519.h"
#include "crypto_vectors.h"
#include "product/product.h"

namespace quillon {
namespace {

using test::fixed_from_hex;
using test::from_hex;

// RFC 8032 test 3 stands in for a signed download: a two-byte file.
const auto kKeyBytes = fixed_from_hex<32>("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025");
// 64 signature bytes against the 32-byte key above; these are the only bytes the genuine content
// and key accept.
const auto kSignatureBytes = fixed_from_hex<64>(
    "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc0"
    "27beceea1ec40a");

class Verify : public testing::Test {
protected:
    std::vector<std::uint8_t> content = from_hex("af82");
    std::string key_text = encode_base64(kKeyBytes);
    // The fourth value, 2, is the declared length; tests change it through item.length to match or
    // break the two content bytes.
    AppcastItem item = {"2.0", "https://download.example/setup.exe", encode_base64(kSignatureBytes), 2, 5};

    bool verify() const { return verify_download_with_key(content, item, key_text); }
};

TEST_F(Verify, GenuineFileWithExactLengthPasses) {
    // 64 bytes make 21 full three-byte groups and one lone byte, so the text has 22 four-character
    // groups (88 characters) and ends in two '=' signs.
    ASSERT_EQ(item.signature.size(), 88u);
    ASSERT_EQ(item.signature.substr(86), "==");
    EXPECT_TRUE(verify());
}

TEST_F(Verify, SignatureTextMustBeExact) {
    const std::string genuine = item.signature;
    std::string unused_bits_set = genuine;
    // The last data character carries two bits of the last byte and four unused bits.
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Character 85 is the second of the last group. Base64 puts only two bits of the lone byte in
    // it, and the encoder leaves its four low bits zero, so setting bit 0 of its alphabet index
    // always changes the text while decoding to the same bytes.
    unused_bits_set[85] = alphabet[alphabet.find(genuine[85]) | 1];
    std::string url_safe = genuine;
    for (char& c : url_safe)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    // Without a '+' or '/' in the signature, the URL-safe case would just be the genuine text and
    // would not test anything.
    ASSERT_NE(url_safe, genuine) << "the fixture needs a '+' or '/' in its signature";

    const std::pair<const char*, std::string> cases[] = {
        {"line break after", genuine + "\n"},
        {"CR LF after", genuine + "\r\n"},
        {"padding removed", genuine.substr(0, 86)},
        {"URL-safe alphabet", url_safe},
        {"non-zero unused bits", unused_bits_set},
        {"empty", ""},
        {"space before", " " + genuine},
    };
    for (const auto& [name, signature] : cases) {
        item.signature = signature;
        EXPECT_FALSE(verify()) << name;
    }
}

// A file one byte longer or shorter than declared fails however well signed.
TEST_F(Verify, LengthMustMatchExactly) {
    // Lengths 1 and 3 are one off from the real 2, 0 is an empty download, and ~0 is the largest
    // value a uint64 can hold.
    for (const std::uint64_t length : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{0}, ~std::uint64_t{0}}) {
        item.length = length;
        EXPECT_FALSE(verify()) << "declared " << length;
    }
}

TEST_F(Verify, ChangedContentFails) {
    content[0] ^= 0x01;
    EXPECT_FALSE(verify());
    // The first byte is restored before the second is changed, so each failure comes from a single
    // changed bit.
    content[0] ^= 0x01;
    content[1] ^= 0x80;
    EXPECT_FALSE(verify());
}

TEST_F(Verify, SPlusOrderFails) {
    item.signature = encode_base64(test::with_s_plus_order(kSignatureBytes));
    // The altered signature still encodes to 88 characters, so the refusal comes from its value
    // and not its length.
    EXPECT_EQ(item.signature.size(), 88u);
    EXPECT_FALSE(verify());
}

TEST_F(Verify, SignatureOfWrongSizeFails) {
    std::vector<std::uint8_t> bytes(kSignatureBytes.begin(), kSignatureBytes.end());
    bytes.push_back(0);
    item.signature = encode_base64(bytes);
    EXPECT_FALSE(verify()) << "65 bytes";
    // Cutting the 65 bytes back to 63 drops the added zero and the genuine last byte.
    bytes.resize(63);
    item.signature = encode_base64(bytes);
    EXPECT_FALSE(verify()) << "63 bytes";
}

TEST_F(Verify, BadKeyFailsForEveryFile) {
    std::vector<std::uint8_t> key(kKeyBytes.begin(), kKeyBytes.end());
    std::vector<std::uint8_t> long_key = key;
    long_key.push_back(0);
    std::vector<std::uint8_t> short_key(key.begin(), key.end() - 1);
    std::array<std::uint8_t, 32> no_point{};
    no_point[0] = 2;  // y = 2 has no x on the curve
    // This confirms the "no curve point" case below really fails to decode as a key, so it differs
    // from the size and text cases.
    ASSERT_FALSE(decode_ed25519_key(no_point).has_value());

    const std::pair<const char*, std::string> cases[] = {
        {"31 bytes", encode_base64(short_key)},      {"33 bytes", encode_base64(long_key)},
        {"no curve point", encode_base64(no_point)}, {"empty", ""},
        {"line break after", key_text + "\n"},
    };
    for (const auto& [name, text] : cases) {
        key_text = text;
        EXPECT_FALSE(verify()) << name;
        // Each bad key is also tried on an empty file declared as length 0. The genuine two-byte
        // content and its length are then put back for the next case.
        content.clear();
        item.length = 0;
        EXPECT_FALSE(verify()) << name << ", empty file";
        content = from_hex("af82");
        item.length = 2;
    }
}

// The built-in key is a usable key, and it, not any other, is the one verify_download checks.
TEST_F(Verify, BuiltInKeyIsAPointAndIsTheOneUsed) {
    const auto key = decode_base64(kUpdateKey);
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->size(), 32u);
    EXPECT_TRUE(decode_ed25519_key(std::span<const std::uint8_t, 32>(key->data(), 32)).has_value());
    // When the built-in key is the test key, the genuine signature would pass, so the check only
    // runs when the two differ.
    if (kUpdateKey != key_text) {
        EXPECT_FALSE(verify_download(content, item));
    }
}

}  // namespace
}  // namespace quillon
