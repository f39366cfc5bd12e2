#include "inflate/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "exact_memory.h"
#include "page_end_bytes.h"
#include "raw_deflate.h"
#include "zlib_inflate.h"

namespace quillon {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

using testing_support::deflate_with_zlib;
using testing_support::ExactOutput;

// Words drawn from a small vocabulary with random runs of bytes in between: text enough to
// give the encoder matches, literals and several blocks.
Bytes varied_bytes(std::size_t size) {
    static const char* const kWords[] = {"paired ", "device ", "host ", "update ", "\n", "0x7f ", "setup "};
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    Bytes out;
    while (out.size() < size) {
        if (next() % 5 == 0) {
            for (int i = next() % 12; i > 0; --i)
                out.push_back(static_cast<std::uint8_t>(next() >> 24));
        } else {
            const std::string word = kWords[(next() >> 16) % 7];
            out.insert(out.end(), word.begin(), word.end());
        }
    }
    out.resize(size);
    return out;
}

std::string sample_text() {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "row " + std::to_string(i * 37 % 101) + ": Quillon Host keeps paired devices in reach\n";
    return text;
}

// sample_text() compressed by libdeflate at level 12, the packer's encoder and level: one final
// block with dynamic Huffman codes.
const Bytes kLibdeflateSample = {
    0x95, 0xd2, 0xdb, 0x0d, 0x83, 0x30, 0x10, 0x44, 0xd1, 0xff, 0x54, 0xb1, 0x25, 0x60, 0x9b, 0xdd, 0xb5, 0x53, 0x41,
    0x7e, 0x53, 0x02, 0x02, 0x4b, 0xb1, 0x82, 0x00, 0x99, 0x3c, 0xda, 0x4f, 0x5a, 0xb8, 0x05, 0x8c, 0xe6, 0x48, 0x33,
    0x7d, 0xff, 0xca, 0x70, 0x95, 0xfb, 0xbb, 0xad, 0xeb, 0xbe, 0xc9, 0x6d, 0x3f, 0x5f, 0xf2, 0xac, 0xf5, 0x38, 0xe5,
    0x98, 0x5a, 0xaf, 0x8b, 0x2c, 0xf5, 0xd3, 0xe6, 0x7a, 0x4a, 0xdb, 0xa4, 0xd7, 0x69, 0x7e, 0x5c, 0xfa, 0x3f, 0x91,
    0x1c, 0x47, 0x7c, 0xc4, 0x91, 0xc0, 0x61, 0x23, 0x87, 0x65, 0x0e, 0x8b, 0x1c, 0xa6, 0x1c, 0x56, 0x38, 0x2c, 0x71,
    0x98, 0x39, 0x6f, 0xe1, 0xb3, 0x70, 0x97, 0x73, 0x57, 0xe0, 0x30, 0xe5, 0xb0, 0xcc, 0x61, 0x91, 0xc3, 0x8c, 0xc3,
    0x0a, 0x87, 0x25, 0x0e, 0x73, 0x0e, 0x33, 0xfe, 0x17, 0xee, 0xca, 0xdc, 0x15, 0x38, 0x4c, 0x39, 0xac, 0x70, 0x58,
    0xe4, 0x30, 0xe3, 0xb0, 0x30, 0x70, 0x59, 0xe2, 0x32, 0xe7, 0xb2, 0xc2, 0x0f, 0xc3, 0x5d, 0x99, 0xbb, 0x02, 0x87,
    0x29, 0x87, 0x15, 0x0e, 0x8b, 0x1c, 0x66, 0xc6, 0x5b, 0xf8, 0x5d, 0xb8, 0xcb, 0xb9, 0x2b, 0x70, 0xd8, 0xc8, 0x61,
    0x99, 0xc3, 0x22, 0x87, 0x29, 0x87, 0x15, 0x0e, 0x4b, 0x1c, 0x66, 0x1c, 0xa6, 0x7c, 0x16, 0xee, 0x72, 0xee, 0x0a,
    0x1c, 0xa6, 0x1c, 0x96, 0x39, 0x2c, 0x72, 0x98, 0x31, 0xd8, 0x0f,
};

TEST(Inflate, DecodesLibdeflateOutput) {
    const auto out = inflate_raw(kLibdeflateSample);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, bytes_of(sample_text()));
}

struct ZlibCase {
    const char* what;
    std::size_t size;
    int level;
    int strategy;
};

const ZlibCase kZlibCases[] = {
    {"empty output", 0, 9, Z_DEFAULT_STRATEGY},
    {"one byte", 1, 9, Z_DEFAULT_STRATEGY},
    {"stored blocks, several of 64 KiB", 300'000, 0, Z_DEFAULT_STRATEGY},
    {"fixed Huffman codes", 300'000, 6, Z_FIXED},
    {"Huffman codes without matches", 300'000, 6, Z_HUFFMAN_ONLY},
    {"fastest level", 300'000, 1, Z_DEFAULT_STRATEGY},
    {"best level, several dynamic blocks", 300'000, 9, Z_DEFAULT_STRATEGY},
};

TEST(Inflate, RoundTripsZlibStreams) {
    for (const ZlibCase& c : kZlibCases) {
        SCOPED_TRACE(c.what);
        const Bytes original = varied_bytes(c.size);
        const auto out = inflate_raw(deflate_with_zlib(original, c.level, c.strategy));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, original);
    }
}

TEST(Inflate, GrowsTheBufferAsOftenAsNeeded) {
    // 24 MiB that compress close to DEFLATE's limit of about a thousandfold: the buffer,
    // starting at twice the stream's size, has to double at least nine times.
    Bytes original(24u << 20, 'q');
    for (std::size_t i = 0; i < original.size(); i += 1u << 16)
        original[i] = static_cast<std::uint8_t>(i >> 16);
    const Bytes stream = deflate_with_zlib(original, 9);
    ASSERT_LT(stream.size() * 2 << 8, original.size());

    const auto out = inflate_raw(stream);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), original.size());
    EXPECT_TRUE(*out == original);
}

TEST(Inflate, StartsAtTwiceTheStreamAndDoublesIntoMemoryThatMoves) {
    const Bytes original = varied_bytes(300'000);
    const Bytes stream = deflate_with_zlib(original, 9);
    ExactOutput out;
    const std::optional<std::size_t> size = inflate_raw(stream, out);
    ASSERT_EQ(size, original.size());
    EXPECT_EQ(out.first(*size), original);
    ASSERT_GE(out.requests().size(), 2u);
    EXPECT_EQ(out.requests().front(), stream.size() * 2);
    for (std::size_t i = 1; i < out.requests().size(); ++i)
        EXPECT_EQ(out.requests()[i], out.requests()[i - 1] * 2);
    EXPECT_GE(out.requests().back(), original.size());
    EXPECT_LT(out.requests().back() / 2, original.size());
}

// Two letters at random, about a bit each without matches: a stream an eighth of the bytes.
Bytes two_letters(std::size_t size) {
    std::uint32_t state = 777;
    Bytes out(size);
    for (auto& b : out) {
        state = state * 1103515245u + 12345u;
        b = state >> 20 & 1 ? 'a' : 'b';
    }
    return out;
}

TEST(Inflate, GivesNothingWhenTheOutputCannotGrow) {
    // The growth that fails comes for a match in the first stream and for a literal in the second.
    const Bytes originals[] = {varied_bytes(300'000), two_letters(300'000)};
    const Bytes streams[] = {deflate_with_zlib(originals[0], 9), deflate_with_zlib(originals[1], 6, Z_HUFFMAN_ONLY)};
    for (int i = 0; i < 2; ++i) {
        const Bytes& original = originals[i];
        const Bytes& stream = streams[i];
        ASSERT_LT(stream.size() * 2, original.size()) << i;
        for (const std::size_t limit : {std::size_t{0}, stream.size() * 2, original.size() - 1}) {
            ExactOutput out(limit);
            EXPECT_FALSE(inflate_raw(stream, out).has_value()) << i << ": " << limit;
        }
        ExactOutput roomy(original.size() * 2);
        EXPECT_EQ(inflate_raw(stream, roomy), original.size()) << i;
    }
}

TEST(Inflate, RejectsEveryProperPrefix) {
    const Bytes stored = deflate_with_zlib(varied_bytes(3000), 0);
    const Bytes compressed = deflate_with_zlib(varied_bytes(3000), 9);
    for (const Bytes* stream : {&kLibdeflateSample, &stored, &compressed}) {
        for (std::size_t length = 0; length < stream->size(); ++length) {
            const Bytes prefix(stream->begin(), stream->begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(inflate_raw(prefix).has_value())
                << "prefix of " << length << " of " << stream->size() << " bytes";
        }
    }
}

struct MalformedCase {
    const char* what;
    Bytes stream;
};

const MalformedCase kMalformedCases[] = {
    {"reserved block type 3", {0x07, 0x00, 0x00, 0x00}},
    {"stored block whose length and its complement disagree", {0x01, 0x05, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'}},
    {"only a block that is not the final one", {0x00, 0x05, 0x00, 0xfa, 0xff, 'h', 'e', 'l', 'l', 'o'}},
    {"match reaching back before the first byte", {0x03, 0x02, 0x00}},
    {"dynamic block announcing 288 literal codes", {0x05, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
    {"text that is no stream at all", {'M', 'Z', 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}},
};

TEST(Inflate, RejectsMalformedStreams) {
    for (const MalformedCase& c : kMalformedCases) {
        EXPECT_FALSE(inflate_raw(c.stream).has_value()) << c.what;
    }
}

TEST(Inflate, AcceptsTheFinalStoredBlockThatTheBrokenCasesVary) {
    // The same bytes as two of the malformed cases, with the final flag and a correct complement.
    const auto out = inflate_raw(Bytes{0x01, 0x05, 0x00, 0xfa, 0xff, 'h', 'e', 'l', 'l', 'o'});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, bytes_of("hello"));
}

TEST(Inflate, IgnoresBytesAfterTheFinalBlock) {
    Bytes stream = kLibdeflateSample;
    stream.insert(stream.end(), {0x07, 0xff, 0x00, 'j', 'u', 'n', 'k'});  // would be malformed if read
    const auto out = inflate_raw(stream);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, bytes_of(sample_text()));

    // A second complete stream behind the first is not decoded either.
    const Bytes first = deflate_with_zlib(bytes_of("first"), 9);
    Bytes two = first;
    const Bytes second = deflate_with_zlib(bytes_of("second"), 9);
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(inflate_raw(two), bytes_of("first"));
}

Bytes read_fuzz_seed(const std::string& name) {
    std::string path = QUILLON_SOURCE_DIR "/tests/fuzz/corpus/inflate/" + name;
#ifdef _WIN32
    // The source tree as Wine shows it.
    std::replace(path.begin(), path.end(), '/', '\\');
    path = "Z:" + path;
#endif
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Streams on the edge of the decoder's longest read, kept as fuzz seeds (growth_stream(3, 11) and
// (3, 12) of the reference tests): they end in the fast loop's pass that reads furthest, two
// literals and a match of 48 bits; in the first, an input margin one byte smaller would let that
// pass start 13 bytes before the end and load its last word one byte past it, and in the second a
// word ends on the last byte. Against a page no one may touch, a read past the end faults in any
// build, with the sanitizers or without.
TEST(Inflate, ReadsNoFurtherThanAStreamEndingAtAPage) {
    for (const char* name : {"overread-after-growth", "longest-read-after-growth"}) {
        SCOPED_TRACE(name);
        const Bytes stream = read_fuzz_seed(name);
        const auto expected = testing_support::inflate_with_zlib(stream);
        ASSERT_TRUE(expected.has_value());
        const testing_support::PageEndBytes placed(stream);
        ASSERT_EQ(placed.span().size(), stream.size());
        ExactOutput out;
        const std::optional<std::size_t> size = inflate_raw(placed.span(), out);
        ASSERT_EQ(size, expected->size());
        EXPECT_EQ(out.first(*size), *expected);
    }
}

// Each output has memory of its own: one made after another was freed, while a third is alive,
// grows from nothing, however small.
TEST(Inflate, AnOutputAfterTheKeptMemoryIsTakenGetsItsOwn) {
    ASSERT_TRUE(inflate_raw(kLibdeflateSample).has_value());  // freed at once, its memory kept
    const auto taker = inflate_raw(kLibdeflateSample);
    ASSERT_TRUE(taker.has_value());
    HeapBytes smallest;
    std::uint8_t* const byte = smallest.grow(1);
    ASSERT_NE(byte, nullptr);
    *byte = 0x5A;
    EXPECT_EQ(smallest.data()[0], 0x5A);
}

// Moving an output hands over its bytes and its size, and leaves an empty output that grows
// from nothing; assigning one over an output that held more memory gives up that memory.
TEST(Inflate, AMovedOutputTakesItsBytesAndLeavesAnEmptyOne) {
    const Bytes text = bytes_of(sample_text());
    auto decoded = inflate_raw(kLibdeflateSample);
    ASSERT_TRUE(decoded.has_value());
    HeapBytes moved(std::move(*decoded));
    EXPECT_TRUE(moved == text);
    HeapBytes larger;
    ASSERT_NE(larger.grow(std::size_t{1} << 16), nullptr);
    larger = std::move(moved);
    EXPECT_TRUE(larger == text);
    // Growing within the memory given up must give memory of that size, not the smaller block.
    std::uint8_t* const grown = larger.grow(std::size_t{1} << 15);
    ASSERT_NE(grown, nullptr);
    grown[(std::size_t{1} << 15) - 1] = 1;
    EXPECT_TRUE(std::equal(text.begin(), text.end(), grown));
    for (HeapBytes* empty : {&*decoded, &moved}) {
        EXPECT_EQ(empty->size(), 0u);
        EXPECT_EQ(empty->data(), nullptr);
        std::uint8_t* const byte = empty->grow(1);
        ASSERT_NE(byte, nullptr);
        *byte = 0x5A;
        EXPECT_EQ(empty->data()[0], 0x5A);
    }
}

TEST(Inflate, RejectsEmptyInput) {
    EXPECT_FALSE(inflate_raw({}).has_value());
}

}  // namespace
}  // namespace quillon
