#include "inflate/decode_table.h"

#include <algorithm>
#include <bit>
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

// The next code of the same length, both reversed (first bit lowest): adding one to a code clears
// its trailing ones and sets the zero above them, which reversed are the leading ones and the zero
// below them. For the last code of a length, whose bits are all ones, it gives 1 << length's bits
// cleared instead, a value no caller uses.
std::uint32_t next_reversed(std::uint32_t reversed_code, unsigned length) {
    const std::uint32_t zeros = reversed_code ^ ((std::uint32_t{1} << length) - 1);
    const std::uint32_t bit = std::uint32_t{1} << (std::bit_width(zeros | 1) - 1);
    return (reversed_code & (bit - 1)) | bit;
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

    // Symbols in canonical order: by length, then by value.
    std::uint16_t order[kLitlenSymbols];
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

    // A code of length L fills every 2^L-th primary entry. The codes come shortest first, so
    // the first 2^L entries are written and then copied up whenever L grows: the entries that
    // are copied unwritten belong to longer codes, which overwrite each copy in turn. Below the
    // shortest code's 2^L entries there is nothing written to copy.
    std::size_t filled = 0;
    auto fill_up_to = [&](std::size_t size) {
        for (; filled < size; filled *= 2)
            std::memcpy(table + filled, table, filled * sizeof *table);
    };
    // The stream sends a code's first bit first, so tables are indexed by reversed codes; each
    // code is the one before it plus one, shifted left when the length grows, which adds a zero
    // bit at the top of the reversed code.
    std::uint32_t index = 0;
    unsigned i = 0;
    for (unsigned length = 1; length <= std::min(longest, primary); ++length) {
        if (!counts[length]) continue;
        if (!filled) filled = std::size_t{1} << length;
        fill_up_to(std::size_t{1} << length);
        for (const unsigned stop = i + counts[length]; i < stop; ++i) {
            table[index] = with_code_length(meanings[order[i]], length);
            index = next_reversed(index, length);
        }
    }
    fill_up_to(primary_size);

    // Longer codes: each run of codes sharing their first `primary` bits gets a sub-table, linked
    // from the primary entry of those bits, that holds as many bits as the longest of them has
    // beyond them. Codes come in canonical order, so a run's codes come together, and a complete
    // code (the only kind with codes this long) fills each run's sub-table exactly: its bits are
    // the fewest whose entries the codes left at each length can fill.
    std::size_t next_subtable = primary_size;
    std::size_t subtable = 0;
    std::uint32_t subtable_prefix = UINT32_MAX;
    unsigned uncoded[kMaxCodeLength + 1];
    std::copy(counts, counts + kMaxCodeLength + 1, uncoded);
    for (unsigned length = primary + 1; length <= longest; ++length) {
        const unsigned rest = length - primary;
        for (; uncoded[length]; --uncoded[length], ++i) {
            const std::uint32_t prefix = index & (primary_size - 1);
            if (prefix != subtable_prefix) {
                unsigned bits = rest;
                for (int room = 1 << bits; (room -= static_cast<int>(uncoded[primary + bits])) > 0; room *= 2)
                    ++bits;
                subtable = next_subtable;
                next_subtable += std::size_t{1} << bits;
                subtable_prefix = prefix;
                table[prefix] = make_entry(static_cast<std::uint32_t>(subtable), kSubtable) | bits << 8 | primary;
            }
            const std::uint32_t entry = with_code_length(meanings[order[i]], rest);
            const std::size_t size = next_subtable - subtable;
            for (std::size_t at = index >> primary; at < size; at += std::size_t{1} << rest)
                table[subtable + at] = entry;
            index = next_reversed(index, length);
        }
    }
    return next_subtable;
}

}  // namespace quillon::inflate_detail
