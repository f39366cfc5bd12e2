// SHA-512 against OpenSSL over random lengths, fed whole and in random pieces, on every block
// function this processor offers.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <random>

#include "crypto/sha512.h"

namespace quillon {
namespace {

Sha512Digest openssl_sha512(const std::vector<std::uint8_t>& bytes) {
    Sha512Digest digest;
    SHA512(bytes.data(), bytes.size(), digest.data());
    return digest;
}

TEST(Sha512Reference, EveryShortLengthAndRandomLongOnes) {
    std::mt19937_64 random(180);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 1100; ++n)
        lengths.push_back(n);
    for (int i = 0; i < 60; ++i)
        lengths.push_back(random() % 3000000);
    for (const std::size_t length : lengths) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        const auto expected = openssl_sha512(bytes);
        ASSERT_EQ(sha512(bytes), expected) << "length " << length;

        Sha512 hash;
        for (std::size_t at = 0; at < length;) {
            const std::size_t piece = std::min<std::size_t>(length - at, random() % 400);
            hash.update(std::span(bytes).subspan(at, piece));
            at += piece;
        }
        ASSERT_EQ(hash.finish(), expected) << "length " << length << " in pieces";
    }
}

TEST(Sha512Reference, EachBlockFunctionMatchesOpenSsl) {
    std::mt19937_64 random(512);
    std::vector<std::uint8_t> message(128 * 1000);
    for (auto& b : message)
        b = static_cast<std::uint8_t>(random());
    // Whole blocks only, so the padding needs one more block of OpenSSL's own making: compare
    // the states through the digest of message + padding built here.
    const std::uint64_t bits = message.size() * 8;
    std::vector<std::uint8_t> padded = message;
    padded.push_back(0x80);
    while (padded.size() % 128 != 112)
        padded.push_back(0);
    for (int i = 0; i < 8; ++i)
        padded.push_back(0);
    for (int i = 7; i >= 0; --i)
        padded.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    const auto expected = openssl_sha512(message);

    for (const auto& implementation : detail::sha512_implementations()) {
        std::uint64_t state[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                                  0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
        implementation.blocks(state, padded.data(), padded.size() / 128);
        Sha512Digest digest;
        for (int i = 0; i < 64; ++i)
            digest[i] = static_cast<std::uint8_t>(state[i / 8] >> (56 - 8 * (i % 8)));
        EXPECT_EQ(digest, expected) << implementation.name;
    }
}

}  // namespace
}  // namespace quillon
