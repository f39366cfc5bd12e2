// Times inflate_raw on streams from files, to compare builds of the decoder (the Windows build
// under Wine against the native one).
//
//   inflate_timing ROUNDS STREAM...      prints "rounds=N bytes_out=B median_ms=M min_ms=A max_ms=X mb_per_s=R"
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "win/install/inflate.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: inflate_timing ROUNDS STREAM...\n");
        return 2;
    }
    const int rounds = std::max(1, std::stoi(argv[1]));
    std::vector<std::vector<std::uint8_t>> streams;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "inflate_timing: can't read %s\n", argv[i]);
            return 2;
        }
        streams.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<double> milliseconds;
    std::uint64_t bytes_out = 0;
    for (int round = 0; round < rounds; ++round) {
        bytes_out = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& stream : streams) {
            const auto out = quillon::inflate_raw(stream);
            if (!out) {
                std::fprintf(stderr, "inflate_timing: a stream did not decode\n");
                return 1;
            }
            bytes_out += out->size();
        }
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    const double median = milliseconds[milliseconds.size() / 2];
    std::printf("rounds=%d bytes_out=%llu median_ms=%.1f min_ms=%.1f max_ms=%.1f mb_per_s=%.0f\n", rounds,
                static_cast<unsigned long long>(bytes_out), median, milliseconds.front(), milliseconds.back(),
                bytes_out / 1e3 / median);
    return 0;
}
