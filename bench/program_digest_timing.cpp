// Times the setup program's digest of itself (program_digest.h) over a file in memory, fed in
// 64 KiB chunks as the program reads its own file: the hashing alone, no reading.
//
//   program_digest_timing FILE SLOT_RVA [EXTRA_MIB] [ROUNDS]
//   prints "bytes=N rounds=R best_ms=B median_ms=M mb_per_s=S digest=HEX"
//
// EXTRA_MIB appends that many MiB after the file, which are hashed as any bytes after the
// sections that are no certificate table.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_digest/program_digest.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: program_digest_timing FILE SLOT_RVA [EXTRA_MIB] [ROUNDS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto slot_rva = static_cast<std::uint32_t>(std::stoul(argv[2], nullptr, 0));
    const std::size_t extra = argc > 3 ? std::stoul(argv[3]) << 20 : 0;
    const int rounds = argc > 4 ? std::max(1, std::stoi(argv[4])) : 15;
    for (std::size_t i = 0; i < extra; ++i)
        file.push_back(static_cast<std::uint8_t>(i * 131 + (i >> 12)));

    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<double> milliseconds;
    std::optional<quillon::Sha512Digest> digest;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        quillon::ProgramHasher hasher(file.size(), slot_rva);
        for (std::size_t at = 0; at < file.size(); at += kChunk)
            hasher.update(std::span(file).subspan(at, std::min(kChunk, file.size() - at)));
        digest = hasher.finish();
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!digest) {
            std::fprintf(stderr, "program_digest_timing: no digest: not a program with a slot at that address\n");
            return 1;
        }
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::string hex;
    for (const std::uint8_t b : *digest) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    std::printf("bytes=%zu rounds=%d best_ms=%.2f median_ms=%.2f mb_per_s=%.0f digest=%s\n", file.size(), rounds,
                milliseconds.front(), milliseconds[milliseconds.size() / 2], file.size() / 1e3 / milliseconds.front(),
                hex.c_str());
    return 0;
}
