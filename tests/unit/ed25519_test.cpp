#include "crypto/ed25519.h"

#include <gtest/gtest.h>

#include "crypto_vectors.h"

namespace quillon {
namespace {

using test::fixed_from_hex;
using test::from_hex;

struct RfcCase {
    const char* name;
    const char* key;
    const char* message;
    const char* signature;
};

// RFC 8032 section 7.1, tests 1 to 3.
constexpr RfcCase kRfcCases[] = {
    {"empty message", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
     "e24655141438e7a100b"},
    {"one byte", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
     "aeeb00d291612bb0c00"},
    {"two bytes", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed"
     "28dc027beceea1ec40a"},
};

TEST(Ed25519, RfcVectorsVerifyAndAnyFlippedBitFails) {
    for (const auto& c : kRfcCases) {
        SCOPED_TRACE(c.name);
        const auto key = fixed_from_hex<32>(c.key);
        auto message = from_hex(c.message);
        const auto signature = fixed_from_hex<64>(c.signature);
        EXPECT_TRUE(verify_ed25519(key, signature, message));

        for (std::size_t bit = 0; bit < 8 * signature.size(); bit += 5) {
            auto changed = signature;
            changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            EXPECT_FALSE(verify_ed25519(key, changed, message)) << "signature bit " << bit;
        }
        for (std::size_t bit = 0; bit < 8 * key.size(); bit += 7) {
            auto changed = key;
            changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            EXPECT_FALSE(verify_ed25519(changed, signature, message)) << "key bit " << bit;
        }
        if (!message.empty()) {
            message.back() ^= 1;
            EXPECT_FALSE(verify_ed25519(key, signature, message));
        }
        message.push_back(0);
        EXPECT_FALSE(verify_ed25519(key, signature, message)) << "a byte appended";
    }
}

TEST(Ed25519, SignInputSliceVerifies) {
    const auto vectors = test::read_sign_input(test::kSignInputPath);
    ASSERT_TRUE(vectors.has_value()) << "cannot read " << test::host_path(test::kSignInputPath);
    ASSERT_EQ(vectors->size(), 1024u);
    // Every 31st line and the last: line n holds a message of n - 1 bytes.
    std::vector<std::size_t> lines;
    for (std::size_t i = 0; i < vectors->size(); i += 31)
        lines.push_back(i);
    lines.push_back(vectors->size() - 1);
    for (const std::size_t i : lines) {
        const auto& v = (*vectors)[i];
        EXPECT_TRUE(verify_ed25519(v.key, v.signature, v.message)) << "line " << i + 1;
        EXPECT_FALSE(verify_ed25519(v.key, test::with_s_plus_order(v.signature), v.message)) << "line " << i + 1;
    }
}

TEST(Ed25519, KeyDecoding) {
    struct Case {
        const char* name;
        const char* key;
        bool decodes;
    };
    const Case cases[] = {
        {"genuine", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true},
        {"y = 2 has no x", "0200000000000000000000000000000000000000000000000000000000000000", false},
        {"y = 7 has no x", "0700000000000000000000000000000000000000000000000000000000000000", false},
        // The identity (0, 1) and the point of order 2 (0, -1).
        {"identity", "0100000000000000000000000000000000000000000000000000000000000000", true},
        {"order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
        // y = 1 with the sign bit set asks for an odd x = 0: tolerated.
        {"identity with sign bit", "0100000000000000000000000000000000000000000000000000000000000080", true},
        // y = p + 1 stands for y = 1.
        {"non-canonical identity", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
        // y = p + 2 stands for y = 2, which has no x.
        {"non-canonical y = 2", "efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_ed25519_key(fixed_from_hex<32>(c.key)).has_value(), c.decodes) << c.name;
    }
}

TEST(Ed25519, SignatureWithSAtOrAboveOrderFails) {
    const auto& c = kRfcCases[2];
    const auto key = fixed_from_hex<32>(c.key);
    const auto message = from_hex(c.message);
    const auto signature = fixed_from_hex<64>(c.signature);
    EXPECT_FALSE(verify_ed25519(key, test::with_s_plus_order(signature), message));

    // S = L exactly, and S with all bits set.
    auto s_is_order = signature;
    std::copy(test::kGroupOrder.begin(), test::kGroupOrder.end(), s_is_order.begin() + 32);
    EXPECT_FALSE(verify_ed25519(key, s_is_order, message));
    auto s_all_ones = signature;
    std::fill(s_all_ones.begin() + 32, s_all_ones.end(), 0xff);
    EXPECT_FALSE(verify_ed25519(key, s_all_ones, message));
}

// With A and R the identity and S = 0, [0]B - [k]O = O encodes to R for every message: the
// rule accepts it because small-order keys and R values are not refused separately.
TEST(Ed25519, IdentityKeyAndRWithZeroSAreAccepted) {
    std::array<std::uint8_t, 32> key{};
    key[0] = 1;
    std::array<std::uint8_t, 64> signature{};
    signature[0] = 1;
    const std::vector<std::uint8_t> message = {'a', 'n', 'y'};
    EXPECT_TRUE(verify_ed25519(key, signature, message));
    signature[32] = 1;  // S = 1 gives B, which is not R
    EXPECT_FALSE(verify_ed25519(key, signature, message));
}

}  // namespace
}  // namespace quillon
