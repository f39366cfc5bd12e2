// SHA-512 against OpenSSL, on every block function this processor offers: every short length and
// random long ones, whole and in random pieces, the block functions on their own, and inputs of
// several megabytes in pieces that split blocks.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "crypto/sha512.h"

namespace quillon {
namespace {

Sha512Digest openssl_sha512(const std::vector<std::uint8_t>& bytes) {
    Sha512Digest digest;
    SHA512(bytes.data(), bytes.size(), digest.data());
    return digest;
}

std::vector<std::uint8_t> random_bytes(std::mt19937_64& random, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

Sha512Digest in_pieces(detail::Sha512Blocks blocks, const std::vector<std::uint8_t>& bytes,
                       const std::function<std::size_t()>& next_piece) {
    Sha512 hash(blocks);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min(bytes.size() - at, next_piece());
        hash.update(std::span(bytes).subspan(at, piece));
        at += piece;
    }
    return hash.finish();
}

// Every length up to 1,100 bytes (the padding's one and two blocks, and a few blocks beyond),
// then random long ones, each whole and in random pieces.
TEST(Sha512Reference, EveryShortLengthAndRandomLongOnes) {
    for (const auto& implementation : detail::sha512_implementations()) {
        std::mt19937_64 random(180);
        std::vector<std::size_t> lengths;
        for (std::size_t n = 0; n <= 1100; ++n)
            lengths.push_back(n);
        for (int i = 0; i < 60; ++i)
            lengths.push_back(random() % 3000000);
        for (const std::size_t length : lengths) {
            const auto bytes = random_bytes(random, length);
            const auto expected = openssl_sha512(bytes);
            Sha512 whole(implementation.blocks);
            whole.update(bytes);
            ASSERT_EQ(whole.finish(), expected) << implementation.name << ", length " << length;
            ASSERT_EQ(in_pieces(implementation.blocks, bytes, [&] { return random() % 400; }), expected)
                << implementation.name << ", length " << length << " in pieces";
        }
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

// Large inputs go through the block functions many blocks per call; the pieces' sizes leave
// partial blocks in the buffer before and after each run of whole ones.
TEST(Sha512Reference, SeveralMegabytesInPiecesThatSplitBlocks) {
    struct Chunking {
        const char* name;
        std::function<std::size_t(std::mt19937_64&)> next;
    };
    const Chunking chunkings[] = {
        {"whole", [](std::mt19937_64&) { return SIZE_MAX; }},
        {"127 bytes", [](std::mt19937_64&) { return std::size_t{127}; }},
        {"129 bytes", [](std::mt19937_64&) { return std::size_t{129}; }},
        {"three blocks and one byte", [](std::mt19937_64&) { return std::size_t{385}; }},
        {"random up to 64 KiB", [](std::mt19937_64& r) { return static_cast<std::size_t>(r() % 65536); }},
    };
    std::mt19937_64 random(512);
    const std::size_t lengths[] = {3 * 1000 * 1000, 5 * 1024 * 1024 + 77, 4 * 1024 * 1024 - 128};
    for (const std::size_t length : lengths) {
        const auto bytes = random_bytes(random, length);
        const auto expected = openssl_sha512(bytes);
        for (const auto& implementation : detail::sha512_implementations()) {
            for (const auto& chunking : chunkings) {
                ASSERT_EQ(in_pieces(implementation.blocks, bytes, [&] { return chunking.next(random); }), expected)
                    << implementation.name << ", length " << length << ", " << chunking.name;
            }
        }
    }
}

}  // namespace
}  // namespace quillon
