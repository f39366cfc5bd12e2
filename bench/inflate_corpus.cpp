// Decoding speed of every inflate_raw implementation against libdeflate's raw decoder, natively,
// on many kinds of data (bench/make-corpus.sh gathers them), each encoded by zlib at levels 1, 6
// and 9 and by libdeflate at 1, 6 and 12, here on the machine. Prints raw figures, one a line:
// "name<TAB>round<TAB>value<TAB>unit" (bench/report.py turns them into a table).
//
//   inflate_corpus --corpus DIR [--payload DIR] [--rounds N]
//
// Each kind is a folder of files, decoded one stream per file, except files-4k (its text cut into
// 4 KiB files, each a stream of its own), zopfli-text (zopfli's streams, NAME.deflate beside
// NAME, not encoded again) and patterns (made here: runs of short repeated patterns, distances 1
// to 16). --payload adds the benchmark's payload as one more kind.
//
// In each round, every case (a kind and an encoder) is decoded by each decoder in turn, the order
// alternating from round to round, each decoder enough times to decode about 16 MB, into the same
// kept memory (KeptOutput), after a first round that is not timed; every output is compared with
// the original after the clock stops. What fresh memory costs is measured apart (deflate_bench,
// inflate_timing).
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "inflate/inflate.h"
#include "peer_encoders.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

struct Item {
    Bytes original;
    Bytes stream;
};

struct Case {
    std::string kind;
    std::string encoder;
    std::vector<Item> items;
    std::size_t bytes = 0;
};

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs of a pattern of 1 to 16 random bytes, each run a few hundred to a few thousand bytes, with
// a stray byte now and then: matches at every short distance, most of them long.
Bytes short_patterns(std::size_t size) {
    std::mt19937 random(16);
    Bytes out;
    while (out.size() < size) {
        const std::size_t period = 1 + random() % 16;
        Bytes pattern(period);
        for (auto& b : pattern)
            b = static_cast<std::uint8_t>(random());
        const std::size_t run = 200 + random() % 3000;
        for (std::size_t i = 0; i < run; ++i)
            out.push_back(random() % 500 == 0 ? static_cast<std::uint8_t>(random()) : pattern[i % period]);
    }
    out.resize(size);
    return out;
}

std::vector<Bytes> originals_of(const fs::path& folder, const std::string& kind) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".deflate") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Bytes> originals;
    for (const fs::path& file : files)
        originals.push_back(read_file(file));
    if (kind != "files-4k") return originals;
    std::vector<Bytes> pieces;
    for (const Bytes& whole : originals)
        for (std::size_t at = 0; at < whole.size(); at += 4096)
            pieces.emplace_back(whole.begin() + static_cast<std::ptrdiff_t>(at),
                                whole.begin() + static_cast<std::ptrdiff_t>(std::min(at + 4096, whole.size())));
    return pieces;
}

// False when an encoder fails.
bool add_encoded(std::vector<Case>& cases, const std::string& kind, const std::vector<Bytes>& originals) {
    using bench::libdeflate_deflate_raw;
    using bench::zlib_deflate_raw;
    const std::vector<std::pair<std::string, std::function<std::optional<Bytes>(const Bytes&)>>> encoders = {
        {"zlib-1", [](const Bytes& d) { return zlib_deflate_raw(d, 1); }},
        {"zlib-6", [](const Bytes& d) { return zlib_deflate_raw(d, 6); }},
        {"zlib-9", [](const Bytes& d) { return zlib_deflate_raw(d, 9); }},
        {"libdeflate-1", [](const Bytes& d) { return libdeflate_deflate_raw(d, 1); }},
        {"libdeflate-6", [](const Bytes& d) { return libdeflate_deflate_raw(d, 6); }},
        {"libdeflate-12", [](const Bytes& d) { return libdeflate_deflate_raw(d, 12); }},
    };
    for (const auto& [name, encode] : encoders) {
        Case c{kind, name, {}, 0};
        for (const Bytes& original : originals) {
            std::optional<Bytes> stream = encode(original);
            if (!stream) return false;
            c.items.push_back({original, std::move(*stream)});
            c.bytes += original.size();
        }
        cases.push_back(std::move(c));
    }
    return true;
}

// Memory kept from one decode to the next and given to both decoders, so that the figures compare
// decoding alone: no page is new to the process once a case has been decoded once (a first,
// untimed round does that), and growing it never moves what is written.
class KeptOutput final : public quillon::InflateOutput {
public:
    std::uint8_t* grow(std::size_t capacity) override {
        if (capacity > size_) {
            auto larger = std::make_unique<std::uint8_t[]>(capacity);
            std::copy(data_.get(), data_.get() + size_, larger.get());
            data_ = std::move(larger);
            size_ = capacity;
        }
        return data_.get();
    }
    std::uint8_t* data() const { return data_.get(); }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

// Seconds to decode every stream of a case `times` times; false when an output differs.
using Decode = std::function<bool(const Item&)>;

double time_case(const Case& c, int times, const Decode& decode, bool& all_match) {
    double seconds = 0;
    for (int t = 0; t < times; ++t)
        for (const Item& item : c.items) {
            const Clock::time_point start = Clock::now();
            const bool same = decode(item);
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            all_match = all_match && same;
        }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path corpus;
    fs::path payload;
    int rounds = 9;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--corpus")
            corpus = argv[i + 1];
        else if (key == "--payload")
            payload = argv[i + 1];
        else if (key == "--rounds")
            rounds = std::max(1, std::stoi(argv[i + 1]));
    }
    if (corpus.empty() || argc % 2 != 1) {
        std::fprintf(stderr, "usage: inflate_corpus --corpus DIR [--payload DIR] [--rounds N]\n");
        return 2;
    }

    std::vector<Case> cases;
    bool encoded = true;
    for (const char* kind : {"text-copyright", "text-man", "elf", "pe-dll", "compressed", "logs", "files-4k"}) {
        if (!fs::is_directory(corpus / kind)) continue;
        encoded = encoded && add_encoded(cases, kind, originals_of(corpus / kind, kind));
    }
    encoded = encoded && add_encoded(cases, "patterns", {short_patterns(4u << 20)});
    if (!payload.empty()) encoded = encoded && add_encoded(cases, "payload", originals_of(payload, "payload"));
    if (!encoded) {
        std::fprintf(stderr, "inflate_corpus: an encoder failed\n");
        return 1;
    }
    if (fs::is_directory(corpus / "zopfli-text")) {
        Case c{"zopfli-text", "zopfli", {}, 0};
        for (const Bytes& original : originals_of(corpus / "zopfli-text", "zopfli-text")) {
            c.items.push_back({original, {}});
            c.bytes += original.size();
        }
        std::size_t n = 0;
        std::vector<fs::path> streams;
        for (const auto& entry : fs::directory_iterator(corpus / "zopfli-text"))
            if (entry.path().extension() == ".deflate") streams.push_back(entry.path());
        std::sort(streams.begin(), streams.end());
        for (const fs::path& stream : streams)
            if (n < c.items.size()) c.items[n++].stream = read_file(stream);
        cases.push_back(std::move(c));
    }

    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor) return 1;
    KeptOutput kept;
    std::vector<std::pair<std::string, Decode>> decoders;
    for (const auto& implementation : quillon::detail::inflate_implementations()) {
        const auto inflate = implementation.inflate;
        decoders.emplace_back("ours-" + std::string(implementation.name), [inflate, &kept](const Item& item) {
            const std::optional<std::size_t> size = inflate(item.stream, kept);
            return size && *size == item.original.size() &&
                   std::equal(item.original.begin(), item.original.end(), kept.data());
        });
    }
    decoders.emplace_back("libdeflate", [decompressor, &kept](const Item& item) {
        const std::size_t size = item.original.size();
        std::uint8_t* const out = kept.grow(std::max<std::size_t>(size, 1));
        std::size_t actual = 0;
        return libdeflate_deflate_decompress(decompressor, item.stream.data(), item.stream.size(), out, size,
                                             &actual) == LIBDEFLATE_SUCCESS &&
               actual == size && std::equal(item.original.begin(), item.original.end(), out);
    });

    bool all_match = true;
    for (const Case& c : cases) {
        std::size_t packed = 0;
        for (const Item& item : c.items)
            packed += item.stream.size();
        const std::string name = "corpus." + c.kind + "." + c.encoder;
        std::printf("%s.bytes\t0\t%zu\tbytes\n%s.packed\t0\t%zu\tbytes\n", name.c_str(), c.bytes, name.c_str(), packed);
        const int times = static_cast<int>(std::max<std::size_t>(1, (16u << 20) / std::max<std::size_t>(1, c.bytes)));
        for (const auto& decoder : decoders)
            time_case(c, 1, decoder.second, all_match);
        for (int round = 1; round <= rounds; ++round) {
            std::vector<std::size_t> order(decoders.size());
            for (std::size_t d = 0; d < order.size(); ++d)
                order[d] = round % 2 ? d : order.size() - 1 - d;
            for (const std::size_t d : order) {
                const double seconds = time_case(c, times, decoders[d].second, all_match);
                std::printf("%s.%s\t%d\t%.12g\tMB/s\n", name.c_str(), decoders[d].first.c_str(), round,
                            static_cast<double>(c.bytes) * times / 1e6 / seconds);
            }
        }
        std::fflush(stdout);
    }
    libdeflate_free_decompressor(decompressor);
    if (!all_match) {
        std::fprintf(stderr, "inflate_corpus: a decoder's output differs from the original\n");
        return 1;
    }
    return 0;
}
