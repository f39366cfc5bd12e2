// Times inflate_raw on streams from files, to compare builds of the decoder (the Windows build
// under Wine against the native one), and zlib's raw inflate decoding the same streams into the
// same kind of memory, grown the same way, as the peer of each build.
//
//   inflate_timing [--zlib] ROUNDS STREAM...   prints "rounds=N bytes_out=B median_ms=M min_ms=A max_ms=X mb_per_s=R
//                                        touch_ms=T"
// T is the median time to write one byte into each 4 KiB page of fresh memory as large as the
// decoded output: what holding each file whole costs beyond decoding it, since the decoder
// writes every page of its output for the first time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include <climits>

#include "inflate/inflate.h"

#ifdef _WIN32
#include <windows.h>

#include "inflate/reserved_bytes_win.h"
#else
#include <sys/mman.h>
#endif

namespace {

// Fresh pages from the system, as a new output buffer gets them (no huge pages).
double touch_fresh_pages_ms(std::size_t size) {
#ifdef _WIN32
    auto* bytes =
        static_cast<volatile std::uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!bytes) return -1;
#else
    void* region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return -1;
    madvise(region, size, MADV_NOHUGEPAGE);
    auto* bytes = static_cast<volatile std::uint8_t*>(region);
#endif
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < size; at += 4096)
        bytes[at] = 1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
#ifdef _WIN32
    VirtualFree(const_cast<std::uint8_t*>(bytes), 0, MEM_RELEASE);
#else
    munmap(region, size);
#endif
    return ms;
}

// zlib's raw inflate into an InflateOutput, under the setup program's rule for its own decoder:
// one buffer, twice the stream's size at first, doubled whenever it is full.
std::optional<std::size_t> zlib_inflate(const std::vector<std::uint8_t>& stream, quillon::InflateOutput& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    std::size_t capacity = stream.size() * 2;
    std::size_t done = 0;
    std::optional<std::size_t> result;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(stream.size(), UINT_MAX));
    for (std::uint8_t* base = out.grow(capacity); base; base = out.grow(capacity *= 2)) {
        z.next_out = base + done;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity - done, UINT_MAX));
        const uInt offered = z.avail_out;
        const int status = inflate(&z, Z_FINISH);
        done += offered - z.avail_out;
        if (status == Z_STREAM_END) {
            result = done;
            break;
        }
        if (z.avail_out != 0) break;  // damaged or cut short
    }
    inflateEnd(&z);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const bool with_zlib = argc > 1 && std::string(argv[1]) == "--zlib";
    if (with_zlib) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: inflate_timing [--zlib] ROUNDS STREAM...\n");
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
            // Into the memory each build's setup program decodes into.
#ifdef _WIN32
            quillon::ReservedBytes out;
#else
            quillon::HeapBytes out;
#endif
            const std::optional<std::size_t> size =
                with_zlib ? zlib_inflate(stream, out) : quillon::inflate_raw(stream, out);
            if (!size) {
                std::fprintf(stderr, "inflate_timing: a stream did not decode\n");
                return 1;
            }
            bytes_out += *size;
        }
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    const double median = milliseconds[milliseconds.size() / 2];
    std::vector<double> touch;
    for (int round = 0; round < rounds; ++round)
        touch.push_back(touch_fresh_pages_ms(bytes_out));
    std::sort(touch.begin(), touch.end());
    std::printf("rounds=%d bytes_out=%llu median_ms=%.1f min_ms=%.1f max_ms=%.1f mb_per_s=%.0f touch_ms=%.1f\n", rounds,
                static_cast<unsigned long long>(bytes_out), median, milliseconds.front(), milliseconds.back(),
                bytes_out / 1e3 / median, touch[touch.size() / 2]);
    return 0;
}
