// Our Ed25519 verifier against OpenSSL 3, which follows the same acceptance rule: every
// Debian-shipped vector, hand-made edge cases and a differential run must give the same answer.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "crypto/ed25519.h"
#include "crypto_vectors.h"

namespace quillon {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::from_hex;

// Path of the JSON case file read by EveryWycheproofCase; the test fails at once, showing this
// path, if the file cannot be opened.
constexpr const char* kWycheproofPath =
    "/usr/share/gocode/src/github.com/cloudflare/circl/sign/ed25519/testdata/wycheproof_Ed25519.json";

// A key that is no point makes OpenSSL fail inside the verify call; that counts as false.
bool openssl_verify(const Bytes& key, const Bytes& signature, const Bytes& message) {
    // The unique_ptr frees the key on every return path below. For a key that is not 32 bytes the
    // OpenSSL constructor yields null, which turns into false on the next line.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 in OpenSSL is a one-shot scheme, so no digest is named here and the whole message
    // goes to EVP_DigestVerify in a single call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // EVP_DigestVerify returns 1 only for a good signature; 0 (bad signature) and negative values
    // (errors, such as a key that is not a point) both become false.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

// Adapts byte vectors to verify_ed25519's fixed-size spans so that it can be compared with
// openssl_verify on the same inputs.
bool our_verify(const Bytes& key, const Bytes& signature, const Bytes& message) {
    // The lengths are checked before the fixed-extent spans are built, because those spans require
    // exactly 32 and 64 bytes. The 31-, 33-, 63- and 65-byte edges therefore come out false here,
    // as they do in OpenSSL.
    if (key.size() != 32 || signature.size() != 64) return false;
    return verify_ed25519(std::span<const std::uint8_t, 32>(key.data(), 32),
                          std::span<const std::uint8_t, 64>(signature.data(), 64), message);
}

// Makes genuine signatures for the differential run: an OpenSSL Ed25519 private key built from a
// 32-byte seed, together with its raw public key.
struct Signer {
    Bytes public_key;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey{nullptr, EVP_PKEY_free};

    // The public key is derived by OpenSSL from the seed, so any seed yields a matching key pair.
    explicit Signer(const std::array<std::uint8_t, 32>& seed) {
        pkey.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
        std::size_t size = 32;
        public_key.resize(size);
        // size goes in as the 32-byte capacity of public_key and comes back as the number of bytes
        // written.
        EVP_PKEY_get_raw_public_key(pkey.get(), public_key.data(), &size);
    }

    // Signs the whole message in one call, as Ed25519 requires, and returns the 64-byte signature.
    Bytes sign(const Bytes& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        Bytes signature(64);
        std::size_t size = signature.size();
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, pkey.get());
        EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size());
        return signature;
    }
};

// Copies a span, such as the fixed-size fields of a sign-input vector, into an owned vector that
// the verify helpers accept.
Bytes to_vector(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

// Every line of the sign-input file must verify in both implementations. Each one must then fail
// in both once S is raised by the group order L, and must fail in ours once the message is
// lengthened.
TEST(Ed25519Reference, EverySignInputVector) {
    const auto vectors = test::read_sign_input(test::kSignInputPath);
    ASSERT_TRUE(vectors.has_value());
    // Exactly 1024 vectors are expected, so a truncated or unreadable file fails here instead of
    // quietly testing fewer.
    ASSERT_EQ(vectors->size(), 1024u);
    for (std::size_t i = 0; i < vectors->size(); ++i) {
        const auto& v = (*vectors)[i];
        const Bytes key = to_vector(v.key);
        const Bytes signature = to_vector(v.signature);
        Bytes message = v.message;
        // Failure messages count lines from 1, so the number can be looked up in the file
        // directly.
        EXPECT_TRUE(our_verify(key, signature, message)) << "line " << i + 1;
        EXPECT_TRUE(openssl_verify(key, signature, message)) << "line " << i + 1;

        // S + L is the same scalar modulo L but is not below L; the rule accepts only S < L, so
        // both verifiers must refuse it.
        const Bytes forged = to_vector(test::with_s_plus_order(v.signature));
        EXPECT_FALSE(our_verify(key, forged, message)) << "line " << i + 1 << ", S + L";
        EXPECT_FALSE(openssl_verify(key, forged, message)) << "line " << i + 1 << ", S + L";

        // Appending byte i changes the signed message, so the genuine signature no longer fits.
        // Only our verifier is checked here.
        message.push_back(static_cast<std::uint8_t>(i));
        EXPECT_FALSE(our_verify(key, signature, message)) << "line " << i + 1 << ", byte appended";
    }
}

// Runs every case in the JSON file through both verifiers and expects each to give the file's own
// verdict.
TEST(Ed25519Reference, EveryWycheproofCase) {
    std::ifstream file(kWycheproofPath);
    ASSERT_TRUE(file) << kWycheproofPath;
    const auto document = nlohmann::json::parse(file);
    std::size_t cases = 0;
    for (const auto& group : document.at("testGroups")) {
        // All tests in a group share that group's public key.
        const Bytes key = from_hex(group.at("key").at("pk").get<std::string>());
        for (const auto& t : group.at("tests")) {
            const Bytes message = from_hex(t.at("msg").get<std::string>());
            const Bytes signature = from_hex(t.at("sig").get<std::string>());
            // Only "valid" counts as accept; every other result string is expected to be refused
            // by both.
            const bool valid = t.at("result").get<std::string>() == "valid";
            const auto id = t.at("tcId").get<int>();
            EXPECT_EQ(our_verify(key, signature, message), valid) << "tcId " << id << " " << t.at("comment");
            EXPECT_EQ(openssl_verify(key, signature, message), valid) << "tcId " << id << " " << t.at("comment");
            ++cases;
        }
    }
    // Counting the cases checks against the file's declared total that no group or test was
    // skipped.
    EXPECT_EQ(cases, document.at("numberOfTests").get<std::size_t>());
}

// One hand-made case: hex key and signature, the message as plain text, and the answer the
// acceptance rule gives.
struct Edge {
    const char* name;
    const char* key;
    const char* signature;
    const char* message;
    bool expected;
};

// Made outside the tree from the curve's own arithmetic: small-order, mixed-order and
// non-canonical encodings, S out of range and wrong lengths. `expected` is the rule's answer.
const Edge kEdges[] = {
    {"order-8 key, k divisible by 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
     "01000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000",
     "edge 5", true},
    {"order-8 key, k not divisible by 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
     "01000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000",
     "edge 0", false},
    {"mixed-order key, k divisible by 8", "9158312a9a8d6e3b34c891d6d61444f8b8211c5117ebad15bdb0bd68b07e0245",
     "78dfbb1b5d687a25c50ed42c2d71f4a2c263a149ec466627891bae846c1beffad53580e449cfce32a07603eb2ca94580592c164523617644e"
     "f4f7237c0d29503",
     "mixed 1", true},
    {"mixed-order key, k not divisible by 8", "9158312a9a8d6e3b34c891d6d61444f8b8211c5117ebad15bdb0bd68b07e0245",
     "79f87886888712924829a9219afd9aa61803d308fd3e1921dd0c6fc9f7b85393d127e797a0234ade9ca81e7ea728367ecd4d3a093397919ec"
     "eb3c6cd46919d05",
     "mixed 0", false},
    {"identity R with genuine key", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "010000000000000000000000000000000000000000000000000000000000000017b76c68cdf640492434979a90098e71524faef838e073346"
     "be3c4fcbe9df20a",
     "small R", true},
    {"identity R, S = 0, genuine key", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "01000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000",
     "small R", false},
    {"identity key and R, S = 0", "0100000000000000000000000000000000000000000000000000000000000000",
     "01000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000",
     "anything", true},
    {"non-canonical R", "0100000000000000000000000000000000000000000000000000000000000000",
     "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f0000000000000000000000000000000000000000000000000"
     "000000000000000",
     "anything", false},
    {"non-canonical A (identity as p + 1)", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
     "01000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000",
     "anything", true},
    {"non-canonical A (y = p, order 4), k divisible by 4",
     "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
     "01000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000",
     "order 4 1", true},
    {"non-canonical A (y = p, order 4), k not divisible by 4",
     "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
     "01000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000",
     "order 4 x", false},
    {"identity key with sign bit set", "0100000000000000000000000000000000000000000000000000000000000080",
     "01000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000",
     "anything", true},
    {"key not on the curve", "0200000000000000000000000000000000000000000000000000000000000000",
     "01000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000",
     "anything", false},
    {"genuine", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "c36ee332763387ab4ea484f3675d28e6e13c8be1902b65ce24419c4fc073acd941d5aaea99aa1b02686b2615b28b4cef77270cf50f29a81ab"
     "48d1236dbbc6e0f",
     "genuine", true},
    {"S + L", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "c36ee332763387ab4ea484f3675d28e6e13c8be1902b65ce24419c4fc073acd92ea9a047b40d2e5a3e081eb890852b0478270cf50f29a81ab"
     "48d1236dbbc6e1f",
     "genuine", false},
    {"S = L", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "c36ee332763387ab4ea484f3675d28e6e13c8be1902b65ce24419c4fc073acd9edd3f55c1a631258d69cf7a2def9de1400000000000000000"
     "000000000000010",
     "genuine", false},
    {"S + 8L", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "c36ee332763387ab4ea484f3675d28e6e13c8be1902b65ce24419c4fc073acd9a97459d26cc3aec21a52e32ca75a449678270cf50f29a81ab"
     "48d1236dbbc6e8f",
     "genuine", false},
    {"key 31 bytes", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f70751",
     "c36ee332763387ab4ea484f3675d28e6e13c8be1902b65ce24419c4fc073acd941d5aaea99aa1b02686b2615b28b4cef77270cf50f29a81ab"
     "48d1236dbbc6e0f",
     "genuine", false},
    {"key 33 bytes", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a00",
     "c36ee332763387ab4ea484f3675d28e6e13c8be1902b65ce24419c4fc073acd941d5aaea99aa1b02686b2615b28b4cef77270cf50f29a81ab"
     "48d1236dbbc6e0f",
     "genuine", false},
    {"signature 63 bytes", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "c36ee332763387ab4ea484f3675d28e6e13c8be1902b65ce24419c4fc073acd941d5aaea99aa1b02686b2615b28b4cef77270cf50f29a81ab"
     "48d1236dbbc6e",
     "genuine", false},
    {"signature 65 bytes", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "c36ee332763387ab4ea484f3675d28e6e13c8be1902b65ce24419c4fc073acd941d5aaea99aa1b02686b2615b28b4cef77270cf50f29a81ab"
     "48d1236dbbc6e0f00",
     "genuine", false},
};

// Both verifiers must give each edge case's expected answer, not merely agree with each other.
TEST(Ed25519Reference, HandMadeEdgesAgreeWithOpenSsl) {
    for (const auto& edge : kEdges) {
        const Bytes key = from_hex(edge.key);
        const Bytes signature = from_hex(edge.signature);
        const std::string_view text = edge.message;
        // The message is the text's characters without its terminating null byte.
        const Bytes message(text.begin(), text.end());
        EXPECT_EQ(our_verify(key, signature, message), edge.expected) << edge.name;
        EXPECT_EQ(openssl_verify(key, signature, message), edge.expected) << edge.name;
    }
}

// Random keys and messages signed by OpenSSL, then left alone or damaged: a flipped bit in the
// signature, the key or the message, or S + L. Our answer must be OpenSSL's every time.
TEST(Ed25519Reference, DifferentialRunOnRandomMutations) {
    // The fixed seed makes every run draw the same keys, messages and damage, so a failing round
    // can be replayed.
    std::mt19937_64 random(20240611);
    int accepted = 0, refused = 0;
    // round % 6 picks the damage, so each of the six cases runs 500 times.
    for (int round = 0; round < 3000; ++round) {
        std::array<std::uint8_t, 32> seed;
        for (auto& b : seed)
            b = static_cast<std::uint8_t>(random());
        const Signer signer(seed);
        // The message is 0 to 299 bytes long; an empty one is left unchanged by flip.
        Bytes message(random() % 300);
        for (auto& b : message)
            b = static_cast<std::uint8_t>(random());
        Bytes key = signer.public_key;
        Bytes signature = signer.sign(message);

        // Flips one random bit. For bit = 13 it XORs byte 1 with 0x04. Empty vectors are left
        // unchanged, so case 3 with an empty message stays genuine.
        auto flip = [&](Bytes& bytes) {
            if (bytes.empty()) return;
            const std::size_t bit = random() % (8 * bytes.size());
            bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        };
        switch (round % 6) {
            case 0:
                break;
            case 1:
                flip(signature);
                break;
            case 2:
                flip(key);
                break;
            case 3:
                flip(message);
                break;
            case 4: {
                // with_s_plus_order takes a 64-byte array, so the signature, always 64 bytes from
                // sign, is copied into one first.
                std::array<std::uint8_t, 64> fixed;
                std::copy(signature.begin(), signature.end(), fixed.begin());
                signature = to_vector(test::with_s_plus_order(fixed));
                break;
            }
            case 5:
                // The comma operator runs both flips in order: the signature first, then the key.
                flip(signature), flip(key);
                break;
        }
        const bool theirs = openssl_verify(key, signature, message);
        // ASSERT stops at the first disagreement, naming the round in which it occurred.
        ASSERT_EQ(our_verify(key, signature, message), theirs) << "round " << round;
        (theirs ? accepted : refused)++;
    }
    // Both outcomes must actually have been compared.
    EXPECT_GE(accepted, 500);
    // The 500 undamaged rounds alone can reach the accepted bound. The refused bound of 2000 out
    // of the 2500 damaged rounds leaves room for damage that still verifies, such as an empty
    // message left unchanged.
    EXPECT_GE(refused, 2000);
}

}  // namespace
}  // namespace quillon
