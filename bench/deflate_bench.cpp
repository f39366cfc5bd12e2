// Payload encoding and unpacking figures, native: the pack tool's streams against zlib level 9,
// libdeflate level 12 and (when given) zopfli's streams of the same five files, then the
// setup program's inflate_raw against libdeflate's and zlib's raw decoders on the pack tool's
// streams. Prints raw figures, one a line: "name<TAB>round<TAB>value<TAB>unit" (bench/report.py
// turns them into tables).
//
//   deflate_bench --payload DIR --streams DIR [--zopfli DIR --zopfli-seconds S] [--rounds N]
//
// --streams holds the pack tool's 1.deflate .. 5.deflate, --zopfli the same names made by
// zopfli --deflate.
#include <libdeflate.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inflate/inflate.h"
#include "peer_encoders.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::array<const char*, 5> kRowNames = {"Quillon Host.exe", "WebView2Loader.dll", "libgcc_s_seh-1.dll",
                                                  "libstdc++-6.dll", "libwinpthread-1.dll"};

struct Options {
    fs::path payload;
    fs::path streams;
    fs::path zopfli;
    double zopfli_seconds = 0;
    int rounds = 9;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--payload") {
            options.payload = value;
        } else if (key == "--streams") {
            options.streams = value;
        } else if (key == "--zopfli") {
            options.zopfli = value;
        } else if (key == "--zopfli-seconds") {
            options.zopfli_seconds = std::stod(value);
        } else if (key == "--rounds") {
            options.rounds = std::max(1, std::stoi(value));
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 != 1 || options.payload.empty() || options.streams.empty()) return std::nullopt;
    return options;
}

std::optional<Bytes> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both peers get a fresh output buffer of the exact size, which the setup program cannot know
// (its rows carry no unpacked size), left uninitialised and not yet touched, as a freshly
// allocated buffer of an installer would be.
struct Output {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    bool equals(const Bytes& original) const {
        return size == original.size() && std::equal(original.begin(), original.end(), bytes.get());
    }
};

Output fresh_output(std::size_t size) {
    return {std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]), size};
}

bool zlib_inflate_into(const Bytes& stream, Output& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.bytes.get();
    z.avail_out = static_cast<uInt>(out.size);
    const int result = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return result == Z_STREAM_END && z.total_out == out.size;
}

bool libdeflate_inflate_into(libdeflate_decompressor* decompressor, const Bytes& stream, Output& out) {
    std::size_t actual = 0;
    return libdeflate_deflate_decompress(decompressor, stream.data(), stream.size(), out.bytes.get(), out.size,
                                         &actual) == LIBDEFLATE_SUCCESS &&
           actual == out.size;
}

struct Row {
    std::string name;
    Bytes original;
    Bytes packed;  // the pack tool's stream
};

int fail(const std::string& text) {
    std::fprintf(stderr, "deflate_bench: %s\n", text.c_str());
    return 1;
}

void figure(const std::string& name, int round, double value, const char* unit) {
    std::printf("%s\t%d\t%.12g\t%s\n", name.c_str(), round, value, unit);
}

void print_encoding(const Options& options, const std::vector<Row>& rows) {
    struct Encoder {
        std::string name;
        std::function<std::optional<Bytes>(const Bytes&)> encode;
    };
    const std::vector<Encoder> encoders = {
        {"zlib-9", [](const Bytes& d) { return bench::zlib_deflate_raw(d, 9); }},
        {"libdeflate-12", [](const Bytes& d) { return bench::libdeflate_deflate_raw(d, 12); }},
    };

    std::uint64_t total_original = 0;
    std::uint64_t total_packed = 0;
    for (const Row& row : rows) {
        total_original += row.original.size();
        total_packed += row.packed.size();
    }
    figure("encode.original", 0, static_cast<double>(total_original), "bytes");
    figure("encode.ours", 0, static_cast<double>(total_packed), "bytes");
    for (const Encoder& encoder : encoders) {
        std::uint64_t total = 0;
        const Clock::time_point start = Clock::now();
        for (const Row& row : rows) {
            const std::optional<Bytes> stream = encoder.encode(row.original);
            if (!stream) {
                std::fprintf(stderr, "deflate_bench: %s failed on %s\n", encoder.name.c_str(), row.name.c_str());
                return;
            }
            total += stream->size();
        }
        const double seconds = seconds_since(start);
        figure("encode." + encoder.name, 0, static_cast<double>(total), "bytes");
        figure("encode_time." + encoder.name, 0, seconds, "s");
    }
    if (options.zopfli.empty()) return;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(options.zopfli / (std::to_string(i + 1) + ".deflate"), error);
        if (error) return;
        total += size;
    }
    figure("encode.zopfli-i15", 0, static_cast<double>(total), "bytes");
    figure("encode_time.zopfli-i15", 0, options.zopfli_seconds, "s");
}

// Each round decodes the whole payload once with every decoder, in turn, so that the machine's
// state drifts alike for all three.
bool print_decoding(const Options& options, const std::vector<Row>& rows) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor) return false;
    std::uint64_t total_out = 0;
    for (const Row& row : rows)
        total_out += row.original.size();

    // Each decoder handles one row at a time and checks it after the clock stops, so only one
    // row's output is alive at once, as in the setup program.
    std::array<std::vector<double>, 3> rates;
    bool all_match = true;
    for (int round = 0; round < options.rounds; ++round) {
        double seconds = 0;
        for (const Row& row : rows) {
            const Clock::time_point start = Clock::now();
            const auto out = quillon::inflate_raw(row.packed);
            seconds += seconds_since(start);
            all_match = all_match && out && *out == row.original;
        }
        rates[0].push_back(total_out / 1e6 / seconds);

        seconds = 0;
        for (const Row& row : rows) {
            const Clock::time_point start = Clock::now();
            Output out = fresh_output(row.original.size());
            const bool decoded = libdeflate_inflate_into(decompressor, row.packed, out);
            seconds += seconds_since(start);
            all_match = all_match && decoded && out.equals(row.original);
        }
        rates[1].push_back(total_out / 1e6 / seconds);

        seconds = 0;
        for (const Row& row : rows) {
            const Clock::time_point start = Clock::now();
            Output out = fresh_output(row.original.size());
            const bool decoded = zlib_inflate_into(row.packed, out);
            seconds += seconds_since(start);
            all_match = all_match && decoded && out.equals(row.original);
        }
        rates[2].push_back(total_out / 1e6 / seconds);
    }
    libdeflate_free_decompressor(decompressor);
    if (!all_match) return false;

    const std::array<const char*, 3> names = {"inflate.ours", "inflate.libdeflate", "inflate.zlib"};
    for (std::size_t d = 0; d < rates.size(); ++d)
        for (std::size_t round = 0; round < rates[d].size(); ++round)
            figure(names[d], static_cast<int>(round + 1), rates[d][round], "MB/s");
    figure("inflate.bytes_out", 0, static_cast<double>(total_out), "bytes");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Fresh memory for every buffer, every round, for every decoder: glibc would otherwise raise
    // its mapping threshold after the first large free and hand later buffers out of memory
    // already touched, which favours a buffer of one exact size over one that grows.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options)
        return fail("usage: deflate_bench --payload DIR --streams DIR [--zopfli DIR --zopfli-seconds S] [--rounds N]");

    std::vector<Row> rows;
    for (std::size_t i = 0; i < kRowNames.size(); ++i) {
        std::optional<Bytes> original = read_file(options->payload / kRowNames[i]);
        std::optional<Bytes> packed = read_file(options->streams / (std::to_string(i + 1) + ".deflate"));
        if (!original || !packed) return fail("can't read row " + std::to_string(i + 1));
        rows.push_back({kRowNames[i], std::move(*original), std::move(*packed)});
    }

    print_encoding(*options, rows);
    if (!print_decoding(*options, rows)) return fail("a decoder's output differs from the original files");
    return 0;
}
