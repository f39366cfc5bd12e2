// Times verify_download_with_key on one signed file, to compare builds of the verifier (the
// Windows build under Wine against the native one). The file must verify: a timing of a
// rejection could stop early and prove nothing.
//
//   verify_timing FILE KEY_BASE64 SIGNATURE_BASE64 [ROUNDS]
//   prints "rounds=N median_ms=M min_ms=A max_ms=B mb_per_s=R"
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "feed/feed.h"
#include "update/verify.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: verify_timing FILE KEY_BASE64 SIGNATURE_BASE64 [ROUNDS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int rounds = argc > 4 ? std::max(1, std::stoi(argv[4])) : 15;
    quillon::AppcastItem item;
    item.signature = argv[3];
    item.length = content.size();

    std::vector<double> milliseconds;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const bool accepted = quillon::verify_download_with_key(content, item, argv[2]);
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!accepted) {
            std::fprintf(stderr, "verify_timing: the signature was rejected\n");
            return 1;
        }
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    const double median = milliseconds[milliseconds.size() / 2];
    std::printf("rounds=%d median_ms=%.1f min_ms=%.1f max_ms=%.1f mb_per_s=%.0f\n", rounds, median,
                milliseconds.front(), milliseconds.back(), content.size() / 1e3 / median);
    return 0;
}
