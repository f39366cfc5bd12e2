// inflate_raw against zlib's raw inflate, the oracle: on streams from zlib, libdeflate and zopfli,
// on hand-built streams for every rule of the format, on every prefix of valid streams and on
// every single-bit corruption of some, it accepts what zlib accepts, with the same bytes, and
// refuses what zlib refuses.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "exact_memory.h"
#include "inflate/inflate.h"
#include "raw_deflate.h"
#include "zlib_inflate.h"

namespace quillon {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::deflate_with_zlib;
using testing_support::ExactBytes;
using testing_support::ExactOutput;
using testing_support::inflate_with_zlib;

// Every build of the decoder this processor runs (the portable fast loop and, where the processor
// has BMI2, that one) must decode alike: each test runs them all.
const std::vector<detail::InflateImplementation> kImplementations = detail::inflate_implementations();

std::optional<HeapBytes> inflate_with(const detail::InflateImplementation& implementation,
                                      std::span<const std::uint8_t> stream) {
    HeapBytes out;
    const std::optional<std::size_t> size = implementation.inflate(stream, out);
    if (!size) return std::nullopt;
    out.set_size(*size);
    return out;
}

testing::AssertionResult decodes_as_zlib(std::span<const std::uint8_t> stream) {
    const auto theirs = inflate_with_zlib(stream);
    for (const detail::InflateImplementation& implementation : kImplementations) {
        const auto ours = inflate_with(implementation, stream);
        if (ours.has_value() != theirs.has_value())
            return testing::AssertionFailure()
                   << implementation.name << ": " << (theirs ? "zlib accepts, we refuse" : "zlib refuses, we accept");
        if (ours && !(*ours == *theirs))
            return testing::AssertionFailure()
                   << implementation.name << ": different bytes: " << ours->size() << " against " << theirs->size();
    }
    return testing::AssertionSuccess();
}

// Text of a small vocabulary, incompressible stretches, short-period runs and a stretch repeated
// from far back: literals, every match distance class, and blocks of all three types.
Bytes mixed_input(std::size_t scale, std::uint32_t seed) {
    static const char* const kWords[] = {"paired ", "device ", "host ", "update ", "\n", "setup ", "0x7f "};
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < scale) {
        const std::string word = kWords[random() % 7];
        out.insert(out.end(), word.begin(), word.end());
    }
    for (std::size_t i = 0; i < scale / 4; ++i)
        out.push_back(static_cast<std::uint8_t>(random()));
    for (std::size_t period = 1; period <= 9; ++period)
        for (std::size_t i = 0; i < 40 * period + random() % 300; ++i)
            out.push_back(static_cast<std::uint8_t>('a' + i % period));
    Bytes far(scale / 5);
    for (auto& b : far)
        b = static_cast<std::uint8_t>(random() % 16);
    out.insert(out.end(), far.begin(), far.end());
    out.insert(out.end(), far.begin(), far.end());
    return out;
}

Bytes deflate_with_libdeflate(const Bytes& data, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    EXPECT_NE(compressor, nullptr) << level;
    if (!compressor) return {};
    Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
    out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

struct Encoder {
    std::string name;
    std::function<Bytes(const Bytes&)> encode;
};

std::vector<Encoder> library_encoders() {
    std::vector<Encoder> encoders;
    const std::pair<int, const char*> strategies[] = {{Z_DEFAULT_STRATEGY, "default"},
                                                      {Z_FILTERED, "filtered"},
                                                      {Z_HUFFMAN_ONLY, "huffman-only"},
                                                      {Z_RLE, "rle"},
                                                      {Z_FIXED, "fixed"}};
    for (const auto& [strategy, strategy_name] : strategies)
        for (int level = 0; level <= 9; ++level)
            encoders.push_back({"zlib " + std::string(strategy_name) + " level " + std::to_string(level),
                                [=](const Bytes& d) { return deflate_with_zlib(d, level, strategy); }});
    for (int level = 0; level <= 12; ++level)
        encoders.push_back({"libdeflate level " + std::to_string(level),
                            [=](const Bytes& d) { return deflate_with_libdeflate(d, level); }});
    return encoders;
}

TEST(InflateReference, DecodesWhatEveryLibraryEncoderMakes) {
    const Bytes original = mixed_input(120'000, 1);
    for (const Encoder& encoder : library_encoders()) {
        SCOPED_TRACE(encoder.name);
        const Bytes stream = encoder.encode(original);
        ASSERT_EQ(inflate_with_zlib(stream), original);
        for (const detail::InflateImplementation& implementation : kImplementations) {
            const auto ours = inflate_with(implementation, stream);
            ASSERT_TRUE(ours.has_value()) << implementation.name;
            EXPECT_TRUE(*ours == original) << implementation.name;
        }
    }
}

TEST(InflateReference, EveryPrefixOfSmallStreamsAsZlib) {
    const Bytes original = mixed_input(1500, 2);
    for (const Encoder& encoder : library_encoders()) {
        const Bytes stream = encoder.encode(original);
        for (std::size_t length = 0; length < stream.size(); ++length)
            ASSERT_TRUE(decodes_as_zlib(std::span(stream).first(length)))
                << encoder.name << ": prefix of " << length << " of " << stream.size();
    }
}

TEST(InflateReference, EverySingleBitCorruptionAsZlib) {
    const Bytes original = mixed_input(600, 3);
    const Bytes streams[] = {deflate_with_zlib(original, 9), deflate_with_zlib(original, 6, Z_FIXED),
                             deflate_with_zlib(original, 0), deflate_with_libdeflate(original, 12)};
    for (const Bytes& stream : streams) {
        for (std::size_t bit = 0; bit < stream.size() * 8; ++bit) {
            Bytes corrupt = stream;
            corrupt[bit / 8] ^= static_cast<std::uint8_t>(1u << bit % 8);
            ASSERT_TRUE(decodes_as_zlib(corrupt)) << "bit " << bit << " of a stream of " << stream.size();
        }
    }
}

std::optional<Bytes> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(InflateReference, DecodesWhatZopfliMakes) {
    if (std::system("command -v zopfli >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the zopfli command is not installed (tools/setup-machine.sh installs it)";
    const auto folder = std::filesystem::temp_directory_path() / ("inflate-zopfli-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const Bytes original = mixed_input(40'000, 4);
    {
        std::ofstream(folder / "input", std::ios::binary)
            .write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
    }
    const std::string command =
        "zopfli --deflate --i5 -c '" + (folder / "input").string() + "' > '" + (folder / "stream").string() + "'";
    const int status = std::system(command.c_str());
    const std::optional<Bytes> stream = read_file(folder / "stream");
    std::filesystem::remove_all(folder);
    ASSERT_EQ(status, 0) << command;
    ASSERT_TRUE(stream && !stream->empty());

    ASSERT_EQ(inflate_with_zlib(*stream), original);
    for (const detail::InflateImplementation& implementation : kImplementations) {
        const auto ours = inflate_with(implementation, *stream);
        ASSERT_TRUE(ours.has_value()) << implementation.name;
        EXPECT_TRUE(*ours == original) << implementation.name;
    }
    for (std::size_t length = 0; length < stream->size(); length += 7)
        ASSERT_TRUE(decodes_as_zlib(std::span(*stream).first(length))) << "prefix of " << length;
}

// Writes a stream bit by bit, as the format packs it: values lowest bit first, Huffman codes
// first bit highest.
class BitWriter {
public:
    BitWriter& bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bit((value >> i) & 1);
        return *this;
    }
    BitWriter& code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i)
            bit((code >> i) & 1);
        return *this;
    }
    BitWriter& align() {
        used_ = 0;
        return *this;
    }
    BitWriter& byte(std::uint8_t value) {
        align();
        bytes_.push_back(value);
        return *this;
    }
    Bytes bytes() const { return bytes_; }

private:
    void bit(std::uint32_t b) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() |= static_cast<std::uint8_t>(b << used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes bytes_;
    int used_ = 0;
};

// A Huffman code from its lengths, canonical as the format defines it.
struct Code {
    explicit Code(std::vector<int> lengths_of) : lengths(std::move(lengths_of)), codes(lengths.size()) {
        int counts[16] = {};
        for (const int length : lengths)
            ++counts[length];
        counts[0] = 0;
        std::uint32_t next[16] = {};
        for (int length = 1; length < 16; ++length)
            next[length] = (next[length - 1] + counts[length - 1]) << 1;
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s]) codes[s] = next[lengths[s]]++;
    }
    void put(BitWriter& w, int symbol) const {
        EXPECT_GT(lengths.at(symbol), 0) << "symbol " << symbol << " has no code";
        w.code(codes[symbol], lengths[symbol]);
    }
    std::vector<int> lengths;
    std::vector<std::uint32_t> codes;
};

std::vector<int> lengths_with(std::size_t size, std::initializer_list<std::pair<int, int>> symbol_lengths) {
    std::vector<int> lengths(size, 0);
    for (const auto& [symbol, length] : symbol_lengths)
        lengths.at(symbol) = length;
    return lengths;
}

const Code kFixedLitlen = [] {
    std::vector<int> lengths(288, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    return Code(lengths);
}();
const Code kFixedDist(std::vector<int>(32, 5));

constexpr int kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kDistBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                             193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};

// The symbol of a length or distance, the last whose base is not above it (258 has its own).
template <std::size_t N>
int symbol_for(const int (&bases)[N], int value) {
    int symbol = 0;
    while (symbol + 1 < static_cast<int>(N) && bases[symbol + 1] <= value)
        ++symbol;
    return symbol;
}

int extra_bits(int symbol, bool distance) {
    if (distance) return symbol < 4 ? 0 : symbol / 2 - 1;
    return symbol < 8 || symbol == 28 ? 0 : symbol / 4 - 1;
}

struct Block {
    BitWriter& w;
    const Code& litlen;
    const Code& dist;
    Block& literal(int byte) {
        litlen.put(w, byte);
        return *this;
    }
    Block& literals(const std::string& text) {
        for (const char c : text)
            literal(static_cast<std::uint8_t>(c));
        return *this;
    }
    Block& match(int length, int distance) {
        const int l = symbol_for(kLengthBase, length);
        litlen.put(w, 257 + l);
        w.bits(length - kLengthBase[l], extra_bits(l, false));
        const int d = symbol_for(kDistBase, distance);
        dist.put(w, d);
        w.bits(distance - kDistBase[d], extra_bits(d, true));
        return *this;
    }
    void end() { litlen.put(w, 256); }
};

Block fixed_block(BitWriter& w, bool final) {
    w.bits(final, 1).bits(1, 2);
    return {w, kFixedLitlen, kFixedDist};
}

Bytes stored_block(BitWriter& w, bool final, const Bytes& data) {
    w.bits(final, 1).bits(0, 2).align();
    w.byte(data.size() & 0xff).byte(data.size() >> 8).byte(~data.size() & 0xff).byte((~data.size() >> 8) & 0xff);
    for (const std::uint8_t b : data)
        w.byte(b);
    return w.bytes();
}

// A pre-code symbol with its extra bits.
struct Item {
    int symbol;
    int extra = 0;
};

std::vector<Item> items_of(const std::vector<int>& litlen, const std::vector<int>& dist) {
    std::vector<Item> items;
    for (const int length : litlen)
        items.push_back({length});
    for (const int length : dist)
        items.push_back({length});
    return items;
}

// The lengths 0-15 take 6 bits, the repeat symbols 16-18 two: a complete pre-code.
const std::vector<int> kPrecode = [] {
    std::vector<int> lengths(19, 6);
    lengths[16] = lengths[17] = lengths[18] = 2;
    return lengths;
}();

void dynamic_header(BitWriter& w, bool final, int litlen_count, int dist_count, const std::vector<Item>& items,
                    const std::vector<int>& precode = kPrecode) {
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.bits(final, 1).bits(2, 2).bits(litlen_count - 257, 5).bits(dist_count - 1, 5).bits(19 - 4, 4);
    for (const int symbol : kOrder)
        w.bits(precode[symbol], 3);
    const Code code(precode);
    for (const Item& item : items) {
        code.put(w, item.symbol);
        if (item.symbol >= 16) w.bits(item.extra, item.symbol == 16 ? 2 : item.symbol == 17 ? 3 : 7);
    }
}

Block dynamic_block(BitWriter& w, bool final, const Code& litlen, const Code& dist) {
    dynamic_header(w, final, static_cast<int>(litlen.lengths.size()), static_cast<int>(dist.lengths.size()),
                   items_of(litlen.lengths, dist.lengths));
    return {w, litlen, dist};
}

// 'a', 'b', end of block, lengths 3 and 258: a complete literal/length code.
const Code kLitlen(lengths_with(286, {{'a', 2}, {'b', 2}, {256, 2}, {257, 3}, {285, 3}}));
// Distances 1 and 2.
const Code kDist(lengths_with(2, {{0, 1}, {1, 1}}));

struct Case {
    const char* what;
    bool zlib_accepts;
    std::function<Bytes()> stream;
};

Bytes random_bytes(std::size_t size) {
    std::mt19937 random(7);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random());
    return out;
}

// A good fixed block, then a final dynamic block whose header `refused` writes up to the point
// where it breaks a rule, followed by bits that the fixed code reads as "z" and the end of the
// block: a decoder that went on with the tables it had would give "abz".
Bytes refused_header_after_a_fixed_block(const std::function<void(BitWriter&)>& refused) {
    BitWriter w;
    fixed_block(w, false).literals("ab").end();
    refused(w);
    Block{w, kFixedLitlen, kFixedDist}.literal('z').end();
    return w.bytes();
}

// The first lengths of a dynamic header up to and including `symbol`, where the rest would follow.
std::vector<Item> items_ending_with(std::vector<Item> items, Item symbol) {
    items.push_back(symbol);
    return items;
}

const Case kHandBuiltCases[] = {
    {"dynamic block of literals and matches", true,
     [] {
         BitWriter w;
         dynamic_block(w, true, kLitlen, kDist).literals("ab").match(3, 2).match(258, 1).end();
         return w.bytes();
     }},
    {"literal/length code of the end-of-block code alone, length 1", true,
     [] {
         BitWriter w;
         dynamic_block(w, true, Code(lengths_with(257, {{256, 1}})), Code({0})).end();
         return w.bytes();
     }},
    {"the missing half of a lone literal/length code of length 1", false,
     [] {
         BitWriter w;
         dynamic_header(w, true, 257, 1, items_of(lengths_with(257, {{256, 1}}), {0}));
         w.code(1, 1);
         return w.bytes();
     }},
    {"the end-of-block code alone, length 2", false,
     [] {
         BitWriter w;
         dynamic_block(w, true, Code(lengths_with(257, {{256, 2}})), Code({0})).end();
         return w.bytes();
     }},
    {"incomplete literal/length code", false,
     [] {
         BitWriter w;
         dynamic_block(w, true, Code(lengths_with(257, {{'a', 2}, {256, 2}})), Code({0})).literal('a').end();
         return w.bytes();
     }},
    {"over-subscribed literal/length code", false,
     [] {
         BitWriter w;
         dynamic_header(w, true, 286, 2,
                        items_of(lengths_with(286, {{'a', 2}, {'b', 2}, {'c', 2}, {256, 2}, {257, 2}}), {1, 1}));
         return w.bytes();
     }},
    {"literal/length code without an end-of-block code", false,
     [] {
         BitWriter w;
         dynamic_header(w, true, 257, 1, items_of(lengths_with(257, {{'a', 1}, {'b', 1}}), {0}));
         w.code(0, 1).code(0, 1);
         return w.bytes();
     }},
    {"distance code of one code of length 1, used", true,
     [] {
         BitWriter w;
         dynamic_block(w, true, kLitlen, Code({1})).literal('a').match(3, 1).end();
         return w.bytes();
     }},
    {"the missing half of a lone distance code of length 1", false,
     [] {
         BitWriter w;
         const Code litlen = kLitlen;
         dynamic_block(w, true, litlen, Code({1})).literal('a');
         litlen.put(w, 257);
         w.code(1, 1);
         litlen.put(w, 256);
         return w.bytes();
     }},
    {"distance code of one code of length 2, unused", false,
     [] {
         BitWriter w;
         dynamic_block(w, true, kLitlen, Code({2})).literal('a').end();
         return w.bytes();
     }},
    {"incomplete distance code of two codes, unused", false,
     [] {
         BitWriter w;
         dynamic_block(w, true, kLitlen, Code({1, 2})).literal('a').end();
         return w.bytes();
     }},
    {"no distance code, literals only", true,
     [] {
         BitWriter w;
         dynamic_block(w, true, kLitlen, Code({0})).literals("abba").end();
         return w.bytes();
     }},
    {"no distance code, and a match", false,
     [] {
         BitWriter w;
         const Code litlen = kLitlen;
         dynamic_block(w, true, litlen, Code({0})).literals("ab");
         litlen.put(w, 257);
         w.bits(0, 8);
         litlen.put(w, 256);
         return w.bytes();
     }},
    {"over-subscribed distance code", false,
     [] {
         BitWriter w;
         dynamic_block(w, true, kLitlen, Code({1, 1, 1})).literal('a').end();
         return w.bytes();
     }},
    {"over-subscribed pre-code", false,
     [] {
         BitWriter w;
         dynamic_header(w, true, 257, 1, items_of(lengths_with(257, {{256, 1}}), {0}), std::vector<int>(19, 1));
         return w.bytes();
     }},
    {"incomplete pre-code", false,
     [] {
         BitWriter w;
         std::vector<int> precode = kPrecode;
         precode[18] = 0;
         dynamic_header(w, true, 257, 1, items_of(lengths_with(257, {{256, 1}}), {0}), precode);
         w.code(0, 1);
         return w.bytes();
     }},
    {"pre-code of one code of length 1", false,
     [] {
         BitWriter w;
         dynamic_header(w, true, 257, 1, {}, lengths_with(19, {{1, 1}}));
         w.bits(0, 32).bits(0, 32).bits(0, 32).bits(0, 32).bits(0, 32).bits(0, 32).bits(0, 32).bits(0, 32);
         return w.bytes();
     }},
    {"repeat of the previous length before any length", false,
     [] {
         BitWriter w;
         std::vector<Item> items = items_of(lengths_with(257, {{256, 1}}), {0});
         items.front() = {16, 0};
         dynamic_header(w, true, 257, 1, items);
         return w.bytes();
     }},
    {"repeat of zeros running past the last length", false,
     [] {
         BitWriter w;
         std::vector<Item> items = items_of(lengths_with(257, {{256, 1}}), {});
         items.push_back({17, 0});  // three zeros where one distance length is left
         dynamic_header(w, true, 257, 1, items);
         w.code(0, 1);
         return w.bytes();
     }},
    {"after a fixed block: header counting 287 literal/length lengths", false,
     [] {
         return refused_header_after_a_fixed_block(
             [](BitWriter& w) { w.bits(1, 1).bits(2, 2).bits(287 - 257, 5).bits(0, 5).bits(19 - 4, 4); });
     }},
    {"after a fixed block: incomplete pre-code", false,
     [] {
         return refused_header_after_a_fixed_block([](BitWriter& w) {
             std::vector<int> precode = kPrecode;
             precode[18] = 0;
             dynamic_header(w, true, 257, 1, {}, precode);
         });
     }},
    {"after a fixed block: repeat of the previous length before any length", false,
     [] {
         return refused_header_after_a_fixed_block([](BitWriter& w) {
             dynamic_header(w, true, 257, 1, {});
             Code(kPrecode).put(w, 16);
         });
     }},
    {"after a fixed block: repeat of the previous length past the last length", false,
     [] {
         return refused_header_after_a_fixed_block([](BitWriter& w) {
             dynamic_header(w, true, 257, 1, items_ending_with(items_of(lengths_with(257, {{256, 1}}), {}), {16, 0}));
         });
     }},
    {"after a fixed block: repeat of 3 zeros past the last length", false,
     [] {
         return refused_header_after_a_fixed_block([](BitWriter& w) {
             dynamic_header(w, true, 257, 1, items_ending_with(items_of(lengths_with(257, {{256, 1}}), {}), {17, 0}));
         });
     }},
    {"after a fixed block: repeat of 11 zeros past the last length", false,
     [] {
         return refused_header_after_a_fixed_block([](BitWriter& w) {
             std::vector<Item> items = items_of(lengths_with(250, {{'a', 1}}), {});
             dynamic_header(w, true, 257, 1, items_ending_with(items, {18, 0}));  // 11 where 8 are left
         });
     }},
    {"after a fixed block: literal/length code without an end-of-block code", false,
     [] {
         return refused_header_after_a_fixed_block([](BitWriter& w) {
             dynamic_header(w, true, 257, 1, items_of(lengths_with(257, {{'a', 1}, {'b', 1}}), {0}));
         });
     }},
    {"after a fixed block: over-subscribed literal/length code", false,
     [] {
         return refused_header_after_a_fixed_block([](BitWriter& w) {
             dynamic_header(w, true, 257, 1, items_of(lengths_with(257, {{'a', 1}, {'b', 1}, {256, 1}}), {0}));
         });
     }},
    {"after a fixed block: over-subscribed distance code", false,
     [] {
         return refused_header_after_a_fixed_block([](BitWriter& w) {
             dynamic_header(w, true, 257, 3, items_of(lengths_with(257, {{'a', 1}, {256, 1}}), {1, 1, 1}));
         });
     }},
    {"repeat of a length from the literal/length lengths into the distance lengths", true,
     [] {
         BitWriter w;
         const Code litlen(lengths_with(258, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}));
         const Code dist({2, 2, 2, 2});
         std::vector<Item> items = items_of(litlen.lengths, {});
         items.push_back({16, 1});  // four more lengths of 2
         dynamic_header(w, true, 258, 4, items);
         Block{w, litlen, dist}.literals("ab").match(3, 2).match(3, 4).end();
         return w.bytes();
     }},
    {"287 literal/length lengths", false,
     [] {
         BitWriter w;
         dynamic_header(w, true, 287, 1, items_of(lengths_with(287, {{'a', 1}, {256, 1}}), {0}));
         w.code(1, 1);
         return w.bytes();
     }},
    {"288 literal/length lengths", false,
     [] {
         BitWriter w;
         dynamic_header(w, true, 288, 1, items_of(lengths_with(288, {{'a', 1}, {256, 1}}), {0}));
         w.code(1, 1);
         return w.bytes();
     }},
    {"31 distance lengths", false,
     [] {
         BitWriter w;
         dynamic_header(w, true, 257, 31, items_of(lengths_with(257, {{'a', 1}, {256, 1}}), std::vector<int>(31)));
         w.code(1, 1);
         return w.bytes();
     }},
    {"32 distance lengths", false,
     [] {
         BitWriter w;
         dynamic_header(w, true, 257, 32, items_of(lengths_with(257, {{'a', 1}, {256, 1}}), std::vector<int>(32)));
         w.code(1, 1);
         return w.bytes();
     }},
    {"30 distance lengths with codes for all", true,
     [] {
         BitWriter w;
         std::vector<int> dist(30, 5);
         dist[0] = dist[1] = 4;
         dynamic_block(w, true, kLitlen, Code(dist)).literals("ab").match(3, 2).end();
         return w.bytes();
     }},
    {"fixed block: literal/length symbol 286", false,
     [] {
         BitWriter w;
         fixed_block(w, true).literal('a');
         kFixedLitlen.put(w, 286);
         kFixedDist.put(w, 0);
         kFixedLitlen.put(w, 256);
         return w.bytes();
     }},
    {"fixed block: literal/length symbol 287", false,
     [] {
         BitWriter w;
         fixed_block(w, true).literal('a');
         kFixedLitlen.put(w, 287);
         kFixedDist.put(w, 0);
         kFixedLitlen.put(w, 256);
         return w.bytes();
     }},
    {"fixed block: distance symbol 30", false,
     [] {
         BitWriter w;
         fixed_block(w, true).literal('a');
         kFixedLitlen.put(w, 257);
         kFixedDist.put(w, 30);
         kFixedLitlen.put(w, 256);
         return w.bytes();
     }},
    {"fixed block: distance symbol 31", false,
     [] {
         BitWriter w;
         fixed_block(w, true).literal('a');
         kFixedLitlen.put(w, 257);
         kFixedDist.put(w, 31);
         kFixedLitlen.put(w, 256);
         return w.bytes();
     }},
    {"distance as long as the output so far", true,
     [] {
         BitWriter w;
         fixed_block(w, true).literals("ab").match(10, 2).end();
         return w.bytes();
     }},
    {"distance one beyond the start of the output", false,
     [] {
         BitWriter w;
         fixed_block(w, true).literals("ab").match(10, 3).end();
         return w.bytes();
     }},
    {"distance beyond the start of the output, in an earlier block's reach", false,
     [] {
         BitWriter w;
         fixed_block(w, false).literals("abc").end();
         fixed_block(w, true).literal('d').match(3, 5).end();
         return w.bytes();
     }},
    {"lengths of 258 from 32768 back, many times", true,
     [] {
         BitWriter w;
         stored_block(w, false, random_bytes(32768));
         Block block = fixed_block(w, true);
         for (int i = 0; i < 300; ++i)
             block.match(258, 32768);
         block.end();
         return w.bytes();
     }},
    {"distance 32768 after 32767 bytes", false,
     [] {
         BitWriter w;
         stored_block(w, false, Bytes(32767, 'x'));
         fixed_block(w, true).match(258, 32768).end();
         return w.bytes();
     }},
    {"reserved block type 3, final", false, [] { return BitWriter().bits(1, 1).bits(3, 2).bits(0, 29).bytes(); }},
    {"reserved block type 3 after a good block", false,
     [] {
         BitWriter w;
         fixed_block(w, false).literals("ab").end();
         return w.bits(1, 1).bits(3, 2).bits(0, 29).bytes();
     }},
    {"stored block whose complement is off by one bit", false,
     [] {
         BitWriter w;
         Bytes bytes = stored_block(w, true, Bytes{'h', 'i'});
         bytes[3] ^= 0x10;
         return bytes;
     }},
    {"empty stored block", true,
     [] {
         BitWriter w;
         return stored_block(w, true, {});
     }},
    {"stored, fixed and dynamic blocks in turn", true,
     [] {
         BitWriter w;
         stored_block(w, false, Bytes{'s', 't'});
         fixed_block(w, false).literals("fixed").match(5, 5).end();
         dynamic_block(w, false, kLitlen, kDist).literals("ab").match(258, 2).end();
         stored_block(w, false, {});
         fixed_block(w, true).literals("!").end();
         return w.bytes();
     }},
    {"no final block", false,
     [] {
         BitWriter w;
         fixed_block(w, false).literals("not final").end();
         return w.bytes();
     }},
    {"longest codes, 15 bits, in both alphabets, many times", true,
     [] {
         // Literals 'a'..'m' take 1 to 13 bits, then length 3 14 bits, end of block and length
         // 258 15; distance symbols 0 to 15 take 1 to 15 bits, 15 twice.
         std::vector<int> litlen(286, 0);
         for (int i = 0; i < 13; ++i)
             litlen['a' + i] = i + 1;
         litlen[257] = 14;
         litlen[256] = litlen[285] = 15;
         std::vector<int> dist(30, 0);
         for (int i = 0; i < 15; ++i)
             dist[i] = i + 1;
         dist[15] = 15;
         BitWriter w;
         const Code litlen_code(litlen);
         const Code dist_code(dist);
         Block block = dynamic_block(w, true, litlen_code, dist_code);
         for (int i = 0; i < 300; ++i)
             block.literal('a');
         for (int round = 0; round < 20; ++round) {
             block.literals("abcdefghijklm");
             for (int d = 0; d < 16; ++d)
                 block.match(3, kDistBase[d]).match(258, kDistBase[d] + (1 << extra_bits(d, true)) - 1);
         }
         block.end();
         return w.bytes();
     }},
    {"literal/length code short of one 15-bit code", false,
     [] {
         // 'a'..'m' take 1 to 13 bits, length 3 14 and the end of block 15: half of the last
         // 15-bit code is left over.
         std::vector<int> litlen(286, 0);
         for (int i = 0; i < 13; ++i)
             litlen['a' + i] = i + 1;
         litlen[257] = 14;
         litlen[256] = 15;
         BitWriter w;
         dynamic_block(w, true, Code(litlen), Code({1})).literals("abcdefghijklm").match(3, 1).end();
         return w.bytes();
     }},
    {"distance code short of one 15-bit code", false,
     [] {
         std::vector<int> dist(30, 0);
         for (int i = 0; i < 15; ++i)
             dist[i] = i + 1;
         BitWriter w;
         dynamic_block(w, true, kLitlen, Code(dist)).literals("ab").match(3, 1).match(3, 2).end();
         return w.bytes();
     }},
    {"distance codes of 9 to 15 bits behind eight prefixes of 8 bits", true,
     [] {
         // Distance symbols 0-4 take 1 to 5 bits, 5-19 9 bits (two for each of seven prefixes,
         // the last alone), 20-25 10 to 15 bits and 26 15: seven small second-level tables, then
         // the largest one of 128 entries.
         std::vector<int> dist(30, 0);
         for (int i = 0; i < 5; ++i)
             dist[i] = i + 1;
         for (int i = 5; i < 20; ++i)
             dist[i] = 9;
         for (int i = 20; i < 26; ++i)
             dist[i] = i - 10;
         dist[26] = 15;
         BitWriter w;
         stored_block(w, false, random_bytes(32768));
         const Code dist_code(dist);
         Block block = dynamic_block(w, true, kLitlen, dist_code);
         for (int d = 0; d < 27; ++d)
             block.match(3, kDistBase[d]).literal('a').match(258, kDistBase[d] + (1 << extra_bits(d, true)) - 1);
         block.end();
         return w.bytes();
     }},
    {"9-bit literal/length codes that start with a zero bit", true,
     [] {
         // Lengths 4 to 10 take 2 to 8 bits, so that every literal, the end of block and length 3
         // take 9 bits, from 011111110 on.
         std::vector<int> litlen(265, 9);
         for (int i = 0; i < 7; ++i)
             litlen[258 + i] = i + 2;
         BitWriter w;
         const Code litlen_code(litlen);
         const Code dist_code({1});
         Block block = dynamic_block(w, true, litlen_code, dist_code);
         for (int byte = 0; byte < 256; ++byte)
             block.literal(byte);
         for (int length = 3; length <= 10; ++length)
             block.match(length, 1);
         block.end();
         return w.bytes();
     }},
    {"lengths ending in a run of zero lengths, each two zero bits, and a one-bit end of block", true,
     [] {
         // Pre-code symbols 0 to 3 take two bits each, 0 as 00: the stream ends in 119 zero bits,
         // more than one refill holds, so cut anywhere in them it would still read as lengths of
         // 0 and an end of block if the bits standing in for the missing input were taken.
         BitWriter w;
         const Code litlen(lengths_with(286, {{256, 1}}));
         const Code dist(std::vector<int>(30, 0));
         dynamic_header(w, true, 286, 30, items_of(litlen.lengths, dist.lengths),
                        lengths_with(19, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}));
         Block{w, litlen, dist}.end();
         return w.bytes();
     }},
    {"two 11-bit literals, then the longest length and distance codes with all their extra bits", true,
     [] {
         // After 22 bits of literals, a match of 15 + 5 and 15 + 13 bits: more than the bits
         // left of one refill.
         std::vector<int> litlen(286, 0);
         for (int i = 0; i < 13; ++i)
             litlen['a' + i] = i + 1;
         litlen[257] = 14;
         litlen[256] = litlen[284] = 15;
         std::vector<int> dist(30, 0);
         for (int i = 0; i < 14; ++i)
             dist[i] = i + 1;
         dist[28] = dist[29] = 15;
         BitWriter w;
         stored_block(w, false, random_bytes(32768));
         const Code litlen_code(litlen);
         const Code dist_code(dist);
         Block block = dynamic_block(w, true, litlen_code, dist_code);
         for (int i = 0; i < 200; ++i)
             block.literals("kk").match(257 - i % 31, 32768 - i % 8192).literals("jk").match(227 + i % 31, 16385 + i);
         block.end();
         return w.bytes();
     }},
    {"every length from 3 to 258 at distances 1 to 20", true,
     [] {
         BitWriter w;
         Block block = fixed_block(w, true);
         block.literals("0123456789abcdefghij");
         for (int distance = 1; distance <= 20; ++distance)
             for (int length = 3; length <= 258; ++length)
                 block.match(length, distance).literal('a' + length % 26);
         block.end();
         return w.bytes();
     }},
};

TEST(InflateReference, HandBuiltStreamsAsZlib) {
    for (const Case& c : kHandBuiltCases) {
        SCOPED_TRACE(c.what);
        const Bytes stream = c.stream();
        EXPECT_EQ(inflate_with_zlib(stream).has_value(), c.zlib_accepts);
        EXPECT_TRUE(decodes_as_zlib(stream));
    }
}

TEST(InflateReference, EveryPrefixOfHandBuiltStreamsAsZlib) {
    for (const Case& c : kHandBuiltCases) {
        if (!c.zlib_accepts) continue;
        const Bytes stream = c.stream();
        // The long streams are cut at a sample of places, near each end densely.
        for (std::size_t length = 0; length < stream.size();
             length += length < 64 || stream.size() - length < 64 ? 1 : 97)
            ASSERT_TRUE(decodes_as_zlib(std::span(stream).first(length)))
                << c.what << ": prefix of " << length << " of " << stream.size();
    }
}

// The decoder's fast loop reads and writes whole words without checking each symbol, while a
// pass's worst case fits before the end of the input and of the output. The tests below sit on
// those two edges, with the input and the output in blocks of exactly their size.
testing::AssertionResult decodes_in_exact_memory_as_zlib(const detail::InflateImplementation& implementation,
                                                         const Bytes& stream, ExactOutput& out) {
    const auto theirs = inflate_with_zlib(stream);
    if (!theirs) return testing::AssertionFailure() << "zlib refuses the stream";
    const ExactBytes input(stream);
    const std::optional<std::size_t> ours = implementation.inflate(input.span(), out);
    if (!ours) return testing::AssertionFailure() << "we refuse the stream";
    if (*ours != theirs->size() || out.first(*ours) != *theirs)
        return testing::AssertionFailure() << "different bytes: " << *ours << " against " << theirs->size();
    return testing::AssertionSuccess();
}

// Lengths of `count` matches, each from `shortest` to `longest`, adding up to `total`.
std::vector<int> match_lengths(int total, int count, int shortest, int longest) {
    std::vector<int> lengths(count, shortest);
    int left = total - shortest * count;
    for (int& length : lengths) {
        const int more = std::min(left, longest - shortest);
        length += more;
        left -= more;
    }
    EXPECT_EQ(left, 0);
    return lengths;
}

// The longest read: a pass of two literals of 11-bit codes (the longest that need no second table
// look-up) and a match of 48 bits (a 15-bit length code with 5 extra bits, a 15-bit distance code
// with 13) refills twice after its start: after the literals and the 20-bit length, which leave too
// few bits for the distance, and after the distance, its last word furthest ahead. The stream ends
// in that pass ("xx" and the long match) behind another long match that makes the output grow;
// before them come literals that move them to every bit position of a byte, and enough matches of
// lengths 227 to 257 for the output to stop short of a capacity; after the final block come
// `padding` zero bytes, which move the end of the input. The fast loop runs a pass only if it
// starts at least 14 bytes before the end: among the cases, with three literals to move the bits,
// 11 bytes of padding put a pass at 13 bytes, whose last word would run one byte past the end, and
// 12 bytes end a word on the last byte; both are kept as fuzz seeds (overread-after-growth,
// longest-read-after-growth).
struct GrowthStream {
    Bytes bytes;
    std::size_t capacity_before;  // of the output, when the long match comes
};

constexpr int kLongLength = 226;     // the length code 283, 15 bits
constexpr int kFarDistance = 16385;  // the distance code 28, 15 bits
constexpr int kShortOfCapacity = 100;

Bytes growth_stream_bytes(int phase_literals, const std::vector<int>& fill, int padding) {
    // Code lengths 1 to 14 once and 15 twice: a complete code for each alphabet. The length codes
    // 284 (lengths 227 to 258) take 1 bit and 283 15; the distance code 0 (distance 1) takes 1
    // bit and 28 15.
    const int kByLength[] = {284, 256, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'x', 'i', 'j', 'k', 283, 'z'};
    std::vector<int> litlen(286, 0);
    for (int i = 0; i < 16; ++i)
        litlen[kByLength[i]] = std::min(i + 1, 15);
    const Code litlen_code(litlen);
    std::vector<int> dist(30, 0);
    for (int d = 0; d < 14; ++d)
        dist[d] = d + 1;
    dist[28] = dist[29] = 15;
    const Code dist_code(dist);

    BitWriter w;
    Block block = dynamic_block(w, true, litlen_code, dist_code);
    for (int i = 0; i <= phase_literals; ++i)
        block.literal('a');
    for (const int length : fill)
        block.match(length, 1);
    block.match(kLongLength, kFarDistance).literals("xx").match(kLongLength, kFarDistance).end();
    Bytes bytes = w.bytes();
    bytes.resize(bytes.size() + padding);
    return bytes;
}

// The output starts at twice the stream's size and doubles when it is nearly full: the fill is
// sized so that the output stops kShortOfCapacity bytes short of a capacity, past the reach of
// the far distance, and the long matches make it grow.
GrowthStream growth_stream(int phase_literals, int padding) {
    for (int count = kFarDistance / 257;; ++count) {
        const std::size_t size = growth_stream_bytes(phase_literals, std::vector<int>(count, 227), padding).size();
        for (std::size_t capacity = size * 2;; capacity *= 2) {
            if (capacity < kFarDistance + kShortOfCapacity) continue;
            const int fill = static_cast<int>(capacity) - kShortOfCapacity - (phase_literals + 1);
            if (fill < 227 * count) continue;
            if (fill > 257 * count) break;
            return {growth_stream_bytes(phase_literals, match_lengths(fill, count, 227, 257), padding), capacity};
        }
    }
}

TEST(InflateReference, ReadsNoFurtherThanTheInputWhenTheOutputGrowsNearItsEnd) {
    for (int phase_literals = 0; phase_literals < 8; ++phase_literals) {
        for (int padding = 0; padding <= 24; ++padding) {
            SCOPED_TRACE(testing::Message() << phase_literals << " literals to move the bits, " << padding
                                            << " bytes after the final block");
            const GrowthStream stream = growth_stream(phase_literals, padding);
            for (const detail::InflateImplementation& implementation : kImplementations) {
                SCOPED_TRACE(implementation.name);
                ExactOutput out;
                ASSERT_TRUE(decodes_in_exact_memory_as_zlib(implementation, stream.bytes, out));
                // The output grew once, from the capacity the fill stopped short of.
                EXPECT_EQ(out.requests().back(), stream.capacity_before * 2);
                EXPECT_EQ(out.requests().end()[-2], stream.capacity_before);
            }
        }
    }
}

// The fewest bits in hand when the fast loop starts: a block header ends with its longest
// code-length symbol (a 7-bit pre-code for a run of zeros and its 7 extra bits), which leaves 42 of
// a refill's 56 bits, and the block's first pass takes all of them (two literals of 11-bit codes
// and a 15-bit length code with 5 extra bits) before its distance. The loop must count from a
// full refill, or that pass's two refills run further than the input margin allows. A stored
// block first gives the output room for the fast loop; a fixed block of 0 to 7 literals of 9
// bits moves the header's last symbol to every bit position of a byte; the stream is padded with
// 0 to 24 zero bytes after its final block, so that its end passes every place near that pass.
TEST(InflateReference, ReadsNoFurtherThanTheInputInTheFirstPassAfterABlockHeader) {
    // Code lengths 1 to 14 once and 15 twice: complete. 'x' takes 11 bits, the length code 283
    // (lengths 195 to 226, 5 extra bits) 15.
    const int kByLength[] = {'a', 256, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'x', 'j', 'k', 'l', 283, 'z'};
    std::vector<int> litlen(284, 0);
    for (int i = 0; i < 16; ++i)
        litlen[kByLength[i]] = std::min(i + 1, 15);
    const Code litlen_code(litlen);
    // Distances 1 and 2, then 28 distance codes without one: the header ends with one run of zeros.
    std::vector<int> dist(30, 0);
    dist[0] = dist[1] = 1;
    const Code dist_code(dist);
    std::vector<Item> items = items_of(litlen, {1, 1});
    items.push_back({18, 28 - 11});
    // A complete pre-code in which the run of zeros (18) takes 7 bits.
    std::vector<int> precode(19, 5);
    precode[0] = 1;
    precode[16] = 6;
    precode[17] = precode[18] = 7;

    for (int phase_literals = 0; phase_literals < 8; ++phase_literals) {
        for (int padding = 0; padding <= 24; ++padding) {
            SCOPED_TRACE(testing::Message() << phase_literals << " literals to move the bits, " << padding
                                            << " bytes after the final block");
            BitWriter w;
            stored_block(w, false, Bytes(400, 'y'));
            Block fixed = fixed_block(w, false);
            for (int i = 0; i < phase_literals; ++i)
                fixed.literal(200);
            fixed.end();
            dynamic_header(w, true, static_cast<int>(litlen.size()), static_cast<int>(dist.size()), items, precode);
            Block{w, litlen_code, dist_code}.literals("xx").match(226, 1).end();
            Bytes stream = w.bytes();
            stream.resize(stream.size() + padding);
            for (const detail::InflateImplementation& implementation : kImplementations) {
                SCOPED_TRACE(implementation.name);
                ExactOutput out;
                ASSERT_TRUE(decodes_in_exact_memory_as_zlib(implementation, stream, out));
            }
        }
    }
}

// The longest write: two literals and a match of 258 bytes, whose copy goes on in whole words to
// a multiple of a word past its start. The output is one block of exactly the decoded size (the
// stream is padded to half of it, since the output starts at twice the stream's size), and the
// pass starts `room` bytes before its end; what comes after the match is single literals. At 266
// bytes the pass writes the last byte; at 265 the fast loop stops before it, and the output, asked
// to double early since the input goes on, either refuses (the slow path then fills the block to
// its end) or moves into a block twice the size. Every distance under a word repeats its pattern
// in steps of its own (3 and 6 in steps of 6, which end exactly at 258 bytes, where one more step
// would write a word past the margin), then a word and the farthest distance, copied word by word.
TEST(InflateReference, WritesNoFurtherThanAnOutputOfExactlyTheDecodedSize) {
    constexpr int kDecoded = 40'000;
    for (const int distance : {1, 2, 3, 4, 5, 6, 7, 8, 32768}) {
        for (int room = 260; room <= 272; ++room) {
            for (const bool can_grow : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "distance " << distance << ", the pass " << room << " bytes before the end, "
                             << (can_grow ? "an output that grows" : "an output that cannot grow"));
                BitWriter w;
                Block block = fixed_block(w, true).literal('a');
                const int fill = kDecoded - room - 1;
                for (const int length : match_lengths(fill, (fill + 257) / 258, 3, 258))
                    block.match(length, 1);
                block.literals("bc").match(258, distance);
                for (int i = 260; i < room; ++i)
                    block.literal('z');
                block.end();
                Bytes stream = w.bytes();
                ASSERT_LE(stream.size(), kDecoded / 2u);
                stream.resize(kDecoded / 2);

                for (const detail::InflateImplementation& implementation : kImplementations) {
                    SCOPED_TRACE(implementation.name);
                    ExactOutput out(can_grow ? SIZE_MAX : kDecoded);
                    ASSERT_TRUE(decodes_in_exact_memory_as_zlib(implementation, stream, out));
                    EXPECT_EQ(out.requests(), (std::vector<std::size_t>{kDecoded, 2 * kDecoded}));
                }
            }
        }
    }
}

// The early growth's edge: a final block whose output ends `room` bytes before the output's
// capacity, the input going on after it. With kFastOutput (266) bytes or more left, the fast loop
// goes on and reads the end of the block itself: the output never grows. With fewer, it stops
// short of the end while the input goes on, and the output doubles once.
TEST(InflateReference, GrowsEarlyOnlyWhenTheFastLoopStopsShortOfTheOutputsEnd) {
    constexpr int kCapacity = 40'000;
    for (int room = 262; room <= 270; ++room) {
        SCOPED_TRACE(testing::Message() << "the block ending " << room << " bytes before the output's end");
        BitWriter w;
        Block block = fixed_block(w, true).literal('a');
        const int fill = kCapacity - room - 1;
        for (const int length : match_lengths(fill, (fill + 257) / 258, 3, 258))
            block.match(length, 1);
        block.end();
        Bytes stream = w.bytes();
        ASSERT_LE(stream.size(), kCapacity / 2u);
        stream.resize(kCapacity / 2);

        const std::vector<std::size_t> expected =
            room >= 266 ? std::vector<std::size_t>{kCapacity} : std::vector<std::size_t>{kCapacity, 2 * kCapacity};
        for (const detail::InflateImplementation& implementation : kImplementations) {
            SCOPED_TRACE(implementation.name);
            ExactOutput out;
            ASSERT_TRUE(decodes_in_exact_memory_as_zlib(implementation, stream, out));
            EXPECT_EQ(out.requests(), expected);
        }
    }
}

// The other side of that edge: a stream that ends with its output `room` bytes short of the
// capacity, with nothing after it. The last symbols go through the slow path, the input too short
// for the fast loop; the output must not double for them, since they fit (an early growth here
// would double the memory of every stream that ends near its output's end).
TEST(InflateReference, NeverGrowsEarlyForTheLastSymbolsOfTheInput) {
    constexpr int kStored = 30'000;
    for (const int room : {1, 2, 100, 264, 265}) {
        SCOPED_TRACE(testing::Message() << "the output ending " << room << " bytes before its end");
        // A stored block makes the stream long, so that the output (twice the stream) has room for
        // a final block of matches; their total is found so that the output ends `room` bytes short.
        Bytes stream;
        int fill = kStored;
        for (int round = 0; round < 20; ++round) {
            BitWriter w;
            stored_block(w, false, Bytes(kStored, 'x'));
            Block block = fixed_block(w, true).literal('a');
            for (const int length : match_lengths(fill, (fill + 257) / 258, 3, 258))
                block.match(length, 1);
            block.end();
            stream = w.bytes();
            const int wanted = 2 * static_cast<int>(stream.size()) - room - kStored - 1;
            if (wanted == fill) break;
            fill = wanted;
        }
        ASSERT_EQ(kStored + 1 + fill + room, 2 * static_cast<int>(stream.size()));

        for (const detail::InflateImplementation& implementation : kImplementations) {
            SCOPED_TRACE(implementation.name);
            ExactOutput out;
            ASSERT_TRUE(decodes_in_exact_memory_as_zlib(implementation, stream, out));
            EXPECT_EQ(out.requests(), std::vector<std::size_t>{2 * stream.size()});
        }
    }
}

// The tests above hold every build of the decoder against zlib: where the processor has BMI1 and
// BMI2, that must include the BMI2 build, the one inflate_raw uses there.
TEST(InflateReference, TheTestsRunEveryBuildThisProcessorHas) {
    std::vector<std::string> expected = {"portable"};
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) expected.push_back("bmi2");
#endif
    std::vector<std::string> names;
    for (const detail::InflateImplementation& implementation : kImplementations)
        names.emplace_back(implementation.name);
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace quillon
