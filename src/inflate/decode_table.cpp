#include "inflate/decode_table.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quillon::inflate_detail {

namespace {

// A symbol's meaning with the length of its code (or what is left of it after the primary bits).
constexpr std::uint32_t with_code_length(std::uint32_t meaning, unsigned length) {
    return meaning + (length << 8) + length;
}

constexpr Meanings make_meanings() {
    Meanings m{};
    for (unsigned s = 0; s < kLitlenSymbols; ++s) {
        if (s < 256)
            m.litlen[s] = make_entry(s, kLiteral);
        else if (s == 256)
            m.litlen[s] = make_entry(0, kEnd);
        else if (s < kLitlenCoded)
            m.litlen[s] = make_entry(kLengthBase[s - 257], 0, kLengthExtra[s - 257]);
        else
            m.litlen[s] = make_entry(0, kInvalid);
    }
    for (unsigned s = 0; s < kDistSymbols; ++s)
        m.dist[s] = s < kDistCoded ? make_entry(kDistBase[s], 0, kDistExtra[s]) : make_entry(0, kInvalid);
    for (unsigned s = 0; s < kPrecodeSymbols; ++s)
        m.precode[s] = make_entry(s, 0);
    return m;
}

constexpr auto kReversedBytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i)
            table[b] |= static_cast<std::uint8_t>(((b >> i) & 1) << (7 - i));
    return table;
}();

std::uint32_t reversed(std::uint32_t code, unsigned length) {
    const std::uint32_t r = kReversedBytes[code & 0xff] << 8 | kReversedBytes[(code >> 8) & 0xff];
    return r >> (16 - length);
}

}  // namespace

constexpr Meanings kMeanings = make_meanings();

std::size_t build_table(std::uint32_t* table, unsigned primary, const std::uint8_t* lengths, unsigned symbols,
                        const std::uint32_t* meanings, CodeKind kind) {
    // The symbols are counted, and sorted below, as two halves side by side: runs of equal
    // lengths would otherwise make each step wait for the previous one's store.
    const unsigned half = symbols / 2;
    unsigned first_counts[kMaxCodeLength + 1] = {};
    unsigned counts[kMaxCodeLength + 1] = {};
    for (unsigned s = 0; s < half; ++s) {
        ++first_counts[lengths[s]];
        ++counts[lengths[half + s]];
    }
    if (symbols % 2) ++counts[lengths[symbols - 1]];
    for (unsigned length = 0; length <= kMaxCodeLength; ++length)
        counts[length] += first_counts[length];
    int left = 1;
    unsigned longest = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        left = left * 2 - static_cast<int>(counts[length]);
        if (left < 0) return 0;
        if (counts[length]) longest = length;
    }
    const std::size_t primary_size = std::size_t{1} << primary;
    if (left > 0) {
        // An empty pre-code could only give lengths of zero, which leave no end-of-block code.
        if (kind == CodeKind::kPrecode || longest > 1) return 0;
        std::fill(table, table + primary_size, make_entry(0, kInvalid));
        if (longest == 0) return primary_size;
    }

    // Symbols in canonical order (by length, then by value), with their codes, first bit highest.
    std::uint16_t order[kLitlenSymbols];
    std::uint16_t codes[kLitlenSymbols];
    unsigned offsets[kMaxCodeLength + 2] = {};
    unsigned second_offsets[kMaxCodeLength + 1] = {};
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        offsets[length + 1] = offsets[length] + counts[length];
        second_offsets[length] = offsets[length] + first_counts[length];
    }
    for (unsigned s = 0; s < half; ++s) {
        if (lengths[s]) order[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
        if (lengths[half + s]) order[second_offsets[lengths[half + s]]++] = static_cast<std::uint16_t>(half + s);
    }
    if (symbols % 2 && lengths[symbols - 1])
        order[second_offsets[lengths[symbols - 1]]] = static_cast<std::uint16_t>(symbols - 1);
    const unsigned coded = symbols - counts[0];
    std::uint32_t code = 0;
    unsigned code_length = 0;
    for (unsigned i = 0; i < coded; ++i) {
        const unsigned length = lengths[order[i]];
        code <<= length - code_length;
        code_length = length;
        codes[i] = static_cast<std::uint16_t>(code++);
    }

    // A code of length L fills every 2^L-th primary entry. The codes come shortest first, so
    // the first 2^L entries are written and then copied up whenever L grows: the entries that
    // are copied unwritten belong to longer codes, which overwrite each copy in turn.
    std::size_t filled = 1;
    auto fill_up_to = [&](std::size_t size) {
        for (; filled < size; filled *= 2)
            std::memcpy(table + filled, table, filled * sizeof *table);
    };
    std::size_t next_subtable = primary_size;
    std::size_t subtable = 0;
    std::uint32_t subtable_prefix = UINT32_MAX;
    for (unsigned i = 0; i < coded; ++i) {
        const unsigned length = lengths[order[i]];
        const std::uint32_t meaning = meanings[order[i]];
        // The stream sends a code's first bit first, so tables are indexed by reversed codes.
        const std::uint32_t index = reversed(codes[i], length);
        if (length <= primary) {
            fill_up_to(std::size_t{1} << length);
            table[index] = with_code_length(meaning, length);
            continue;
        }
        fill_up_to(primary_size);
        const std::uint32_t prefix = std::uint32_t{codes[i]} >> (length - primary);
        if (prefix != subtable_prefix) {
            // Codes sharing a prefix are adjacent in canonical order, the longest last.
            unsigned last = i;
            while (last + 1 < coded && lengths[order[last + 1]] > primary &&
                   std::uint32_t{codes[last + 1]} >> (lengths[order[last + 1]] - primary) == prefix)
                ++last;
            const unsigned bits = lengths[order[last]] - primary;
            subtable = next_subtable;
            next_subtable += std::size_t{1} << bits;
            subtable_prefix = prefix;
            table[index & (primary_size - 1)] =
                make_entry(static_cast<std::uint32_t>(subtable), kSubtable) | bits << 8 | primary;
        }
        const unsigned rest = length - primary;
        const std::size_t size = next_subtable - subtable;
        for (std::size_t at = index >> primary; at < size; at += std::size_t{1} << rest)
            table[subtable + at] = with_code_length(meaning, rest);
    }
    fill_up_to(primary_size);
    return next_subtable;
}

}  // namespace quillon::inflate_detail
