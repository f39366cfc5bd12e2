// The decoder's look-up tables: what one entry holds, how large each table can get, and how a
// table is built from a block's code lengths. Internal to the decoder and its tests.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quillon::inflate_detail {

// A decode table entry packs what one look-up yields:
//   bits 0-5   bits the entry takes from the stream, its code and extra bits together (for a
//              sub-table link: the primary bits); the low 6 bits, so that dropping them is a
//              shift by the whole entry, with no mask on x86-64
//   bit 7      kLiteral
//   bits 8-12  bits of the code alone (for a sub-table link: the sub-table's index bits)
//   bits 13-15 kEnd, kSubtable, kInvalid (none of the flags: a length or a distance)
//   bits 16-31 the literal, the base length or distance, or the sub-table's offset
constexpr std::uint32_t kLiteral = 0x80;
constexpr std::uint32_t kEnd = 0x2000;
constexpr std::uint32_t kSubtable = 0x4000;
constexpr std::uint32_t kInvalid = 0x8000;

constexpr std::uint32_t make_entry(std::uint32_t value, std::uint32_t kind, std::uint32_t extra = 0) {
    return value << 16 | kind | extra;
}

constexpr unsigned taken_bits(std::uint32_t entry) {
    return entry & 63;
}

constexpr unsigned code_bits(std::uint32_t entry) {
    return (entry >> 8) & 31;
}

constexpr unsigned subtable_bits(std::uint32_t link) {
    return (link >> 8) & 31;
}

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kLitlenSymbols = 288;
constexpr unsigned kDistSymbols = 32;
constexpr unsigned kPrecodeSymbols = 19;
// A dynamic block gives lengths to at most this many symbols; the fixed code to all of them.
constexpr unsigned kLitlenCoded = 286;
constexpr unsigned kDistCoded = 30;

// Primary table sizes: most literal/length codes are 11 bits or shorter, most distance codes 8.
// The pre-code's codes are at most 7 bits, so its table never needs a second level.
constexpr unsigned kLitlenBits = 11;
constexpr unsigned kDistBits = 8;
constexpr unsigned kPrecodeBits = 7;

// The most entries a table can take, sub-tables included, over every code that build_table
// accepts: a complete canonical code of at most kLitlenCoded (kDistCoded) lengths, none over 15.
// The fixed codes' lengths, 9 and 5 bits at most, fit in the primary parts. The counts are the
// largest sums that the tests find by going through every such code's shape (DecodeTable tests).
constexpr std::size_t kLitlenEntries = 2340;
constexpr std::size_t kDistEntries = 400;
constexpr std::size_t kPrecodeEntries = std::size_t{1} << kPrecodeBits;
static_assert(kLitlenEntries > std::size_t{1} << kLitlenBits && kDistEntries > std::size_t{1} << kDistBits);
// Each sub-table holds at most 2^(15 - primary bits) entries and belongs to a prefix of at least
// two codes, so the counts can be no more than the primary part and that many sub-tables.
static_assert(kLitlenEntries <= (1u << kLitlenBits) + kLitlenCoded / 2 * (1u << (kMaxCodeLength - kLitlenBits)));
static_assert(kDistEntries <= (1u << kDistBits) + kDistCoded / 2 * (1u << (kMaxCodeLength - kDistBits)));

enum class CodeKind { kPrecode, kLitlen, kDist };

// What each symbol of an alphabet means, without its code length.
struct Meanings {
    std::uint32_t litlen[kLitlenSymbols];
    std::uint32_t dist[kDistSymbols];
    std::uint32_t precode[kPrecodeSymbols];
};

extern const Meanings kMeanings;

// Fills `table` (primary part of 2^primary entries, sub-tables behind it) for the canonical code
// with the given lengths and returns the number of entries it used. Refuses (0) over-subscribed
// sets, and incomplete ones except a lone code of length 1 or no code at all in the
// literal/length and distance alphabets; using the missing code is then an error found while
// decoding.
std::size_t build_table(std::uint32_t* table, unsigned primary, const std::uint8_t* lengths, unsigned symbols,
                        const std::uint32_t* meanings, CodeKind kind);

}  // namespace quillon::inflate_detail
