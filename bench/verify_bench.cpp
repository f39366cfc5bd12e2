// Times verify_download on a 30 MB download against OpenSSL's Ed25519 verification of the same
// bytes, and SHA-512 alone for each of our block functions against OpenSSL's. Prints every
// repetition's time, one a line: "name<TAB>repetition<TAB>milliseconds<TAB>ms", and the name of
// the block function Sha512 uses as "sha512.chosen<TAB>0<TAB>name<TAB>text". On standard error it
// sums up each block function as the median of its per-repetition ratios to OpenSSL.
//
//   verify_bench [megabytes] [repetitions]
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crypto/base64.h"
#include "crypto/sha512.h"
#include "update/verify.h"

namespace {

using Clock = std::chrono::steady_clock;

double time_ms(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Alternates the two contenders in every repetition, so that both see the same load on a
// shared machine. Returns the median of the per-repetition ratios, ours over theirs.
double compare(int repetitions, const std::string& our_name, const std::function<void()>& ours,
               const std::string& their_name, const std::function<void()>& theirs) {
    std::vector<double> ratios;
    for (int i = 1; i <= repetitions; ++i) {
        const double our_ms = time_ms(ours);
        const double their_ms = time_ms(theirs);
        std::printf("%s\t%d\t%.3f\tms\n", our_name.c_str(), i, our_ms);
        std::printf("%s\t%d\t%.3f\tms\n", their_name.c_str(), i, their_ms);
        ratios.push_back(our_ms / their_ms);
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t middle = ratios.size() / 2;
    return ratios.size() % 2 == 1 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    std::fputs("warning: built with sanitizers; build with QUILLON_SANITIZE=OFF for real figures\n", stderr);
#endif
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 15;

    std::vector<std::uint8_t> content(megabytes * 1000 * 1000);
    std::mt19937_64 random(30);
    for (auto& b : content)
        b = static_cast<std::uint8_t>(random());

    std::uint8_t seed[32];
    for (auto& b : seed)
        b = static_cast<std::uint8_t>(random());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> private_key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed), EVP_PKEY_free);
    std::uint8_t public_bytes[32];
    std::size_t public_size = sizeof public_bytes;
    EVP_PKEY_get_raw_public_key(private_key.get(), public_bytes, &public_size);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> public_key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_bytes, public_size), EVP_PKEY_free);

    std::uint8_t signature[64];
    std::size_t signature_size = sizeof signature;
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, private_key.get());
        EVP_DigestSign(context.get(), signature, &signature_size, content.data(), content.size());
    }

    const quillon::AppcastItem item{"", "", quillon::encode_base64(signature), content.size(), 0};
    const std::string key_text = quillon::encode_base64(public_bytes);

    bool ours_ok = true;
    bool theirs_ok = true;
    compare(
        repetitions, "verify.ours", [&] { ours_ok &= quillon::verify_download_with_key(content, item, key_text); },
        "verify.openssl",
        [&] {
            std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
            EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get());
            theirs_ok &=
                EVP_DigestVerify(context.get(), signature, signature_size, content.data(), content.size()) == 1;
        });
    if (!ours_ok || !theirs_ok) {
        std::fprintf(stderr, "verification failed: ours %d, OpenSSL %d\n", ours_ok, theirs_ok);
        return 1;
    }

    // Whole blocks only, so every block function sees the same work.
    const std::size_t blocks = content.size() / 128;
    std::uint8_t digest[64];
    const auto implementations = quillon::detail::sha512_implementations();
    for (const auto& implementation : implementations) {
        const std::string name(implementation.name);
        const double ratio = compare(
            repetitions, "sha512.ours." + name,
            [&] {
                std::uint64_t state[8] = {};
                implementation.blocks(state, content.data(), blocks);
            },
            "sha512.openssl." + name, [&] { SHA512(content.data(), blocks * 128, digest); });
        std::fprintf(stderr, "SHA-512 of %zu MB, %s: %.2fx OpenSSL's time (median of %d per-repetition ratios)%s\n",
                     megabytes, name.c_str(), ratio, repetitions,
                     &implementation == &implementations.back() ? ", the one Sha512 uses" : "");
    }
    std::printf("sha512.chosen\t0\t%s\ttext\n", std::string(implementations.back().name).c_str());
    return 0;
}
