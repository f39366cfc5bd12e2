#include "crypto/sha512.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "crypto_vectors.h"

namespace quillon {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string hex(const Sha512Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

struct KnownAnswer {
    const char* name;
    std::string message;
    const char* digest;
};

// FIPS 180-2 examples, and runs of "a" around the padding boundaries: 111 bytes still fit the
// length field into the last block, 112 need another one.
const KnownAnswer kKnownAnswers[] = {
    {"empty", "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a"
     "538327af927da3e"},
    {"abc", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
     "a9ac94fa54ca49f"},
    {"two blocks",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd2654"
     "5e96e55b874be909"},
    {"a x 111", std::string(111, 'a'),
     "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404df811b953828274461673c68d04e297b0eb7b"
     "2b4d60fc6b566a2"},
    {"a x 112", std::string(112, 'a'),
     "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33e568b88fd2d970929b719ecbb152f58f130a4"
     "07c8830604b70ca"},
    {"a x 127", std::string(127, 'a'),
     "828613968b501dc00a97e08c73b118aa8876c26b8aac93df128502ab360f91bab50a51e088769a5c1eff4782ace147dce3642554199876374"
     "291f5d921629502"},
    {"a x 128", std::string(128, 'a'),
     "b73d1929aa615934e61a871596b3f3b33359f42b8175602e89f7e06e5f658a243667807ed300314b95cacdd579f3e33abdfbe351909519a84"
     "6d465c59582f321"},
    {"a x 239", std::string(239, 'a'),
     "52c853cb8d907f3d4d6b889beb027985d7c273486d75f8baf26f80d24e90c74c6c3de3e22131582380a7d14d43f2941a31385439cd6ddc469"
     "f628015e50bf286"},
    {"a x 240", std::string(240, 'a'),
     "4c296d90c61052a62ffb1dd196f1b7b09373b1f93e71836baebf89690546b7595684dbe9467a8e484fa0d1094272b4344a7c24f5fee8daede"
     "b0bf549c985ab5f"},
    {"a x 1000000", std::string(1000000, 'a'),
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4"
     "eadb217ad8cc09b"},
};

TEST(Sha512, KnownAnswers) {
    for (const auto& c : kKnownAnswers)
        EXPECT_EQ(hex(sha512(bytes_of(c.message))), c.digest) << c.name;
}

TEST(Sha512, PiecewiseUpdatesMatchOneCall) {
    std::string message(700, '\0');
    std::mt19937 random(7);
    for (auto& c : message)
        c = static_cast<char>(random());
    const auto whole = sha512(bytes_of(message));

    // Every split point across several blocks, then many small uneven pieces.
    for (std::size_t split = 0; split <= message.size(); ++split) {
        Sha512 hash;
        hash.update(bytes_of(std::string_view(message).substr(0, split)));
        hash.update(bytes_of(std::string_view(message).substr(split)));
        ASSERT_EQ(hash.finish(), whole) << "split at " << split;
    }
    Sha512 hash;
    for (std::size_t at = 0, piece = 1; at < message.size(); at += piece, piece = piece % 13 + 1) {
        hash.update(bytes_of(std::string_view(message).substr(at, piece)));
    }
    EXPECT_EQ(hash.finish(), whole);
    // finish() starts the object over.
    hash.update(bytes_of(message));
    EXPECT_EQ(hash.finish(), whole);
}

// The processor-specific block function must agree with the portable one on every input;
// on a processor without it only the portable one is listed. The blocks are an allocation of
// exactly `count` blocks, so that reading past the last (the fast one works on pairs, and a
// count may end in a lone block) is caught by the sanitizers; every count up to three pairs
// comes first.
TEST(Sha512, BlockImplementationsAgree) {
    const auto implementations = detail::sha512_implementations();
    ASSERT_FALSE(implementations.empty());
    std::mt19937_64 random(11);
    for (int round = 0; round < 56; ++round) {
        const std::size_t count = round < 6 ? round + 1 : 1 + random() % 40;
        std::vector<std::uint8_t> blocks(128 * count);
        for (auto& b : blocks)
            b = static_cast<std::uint8_t>(random());
        std::uint64_t start[8];
        for (auto& word : start)
            word = random();
        std::uint64_t expected[8];
        std::copy(std::begin(start), std::end(start), expected);
        implementations.front().blocks(expected, blocks.data(), count);
        for (const auto& implementation : implementations) {
            std::uint64_t state[8];
            std::copy(std::begin(start), std::end(start), state);
            implementation.blocks(state, blocks.data(), count);
            EXPECT_TRUE(std::equal(std::begin(state), std::end(state), expected))
                << implementation.name << ", " << count << " blocks";
        }
    }
}

}  // namespace
}  // namespace quillon
