// The code that makes the decoder's tables largest, found by going through every shape a complete
// canonical code can take: for the table sizes' tests.
#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon::testing_support {

struct LargestTable {
    std::size_t entries = 0;            // primary part and sub-tables together
    std::vector<std::uint8_t> lengths;  // a code of that many entries, one length per symbol
};

// Over every complete canonical code of at most `symbols` lengths, none over `longest`: the most
// entries of a table with `primary` bits in its first level and one sub-table behind each primary
// entry that longer codes share, as large as the longest of them needs.
//
// Canonical codes are assigned in order of length, so the codes longer than the primary bits fill
// the last primary entries one after another. Measured in units of 2^-longest of the code space,
// each primary entry holds 2^(longest - primary) units; the code that ends one decides its
// sub-table's size. Going through the long codes by length, the state is the units filled and the
// symbols used; the codes up to the primary bits then fill what is left of the primary part, with
// one code per bit of the entries left (the fewest symbols).
inline LargestTable largest_table(unsigned symbols, unsigned primary, unsigned longest = 15) {
    const std::size_t per_entry = std::size_t{1} << (longest - primary);
    // Each sub-table's prefix is shared by at least two codes.
    const std::size_t most_prefixes = symbols / 2;
    const std::size_t units = (most_prefixes + 1) * per_entry;
    const std::size_t columns = symbols + 1;
    auto at = [&](std::size_t filled, std::size_t used) { return filled * columns + used; };

    // best[l][state]: the most sub-table entries with codes up to length primary + 1 + l.
    std::vector<std::vector<long>> best;
    std::vector<long> current(units * columns, -1);
    current[at(0, 0)] = 0;
    for (unsigned length = primary + 1; length <= longest; ++length) {
        const std::size_t size = std::size_t{1} << (longest - length);
        const long gain = 1L << (length - primary);
        for (std::size_t filled = 0; filled + size < units; ++filled)
            for (std::size_t used = 0; used + 1 < columns; ++used) {
                const long value = current[at(filled, used)];
                if (value < 0) continue;
                const auto ended = static_cast<long>((filled + size) / per_entry - filled / per_entry);
                long& next = current[at(filled + size, used + 1)];
                next = std::max(next, value + ended * gain);
            }
        best.push_back(current);
    }

    LargestTable result{std::size_t{1} << primary, {}};
    std::size_t best_filled = 0;
    std::size_t best_used = 0;
    for (std::size_t prefixes = 1; prefixes <= most_prefixes && prefixes < (std::size_t{1} << primary); ++prefixes)
        for (std::size_t used = 0; used < columns; ++used) {
            const long value = best.back()[at(prefixes * per_entry, used)];
            const auto short_codes = static_cast<std::size_t>(std::popcount((std::size_t{1} << primary) - prefixes));
            if (value < 0 || used + short_codes > symbols) continue;
            if ((std::size_t{1} << primary) + static_cast<std::size_t>(value) > result.entries) {
                result.entries = (std::size_t{1} << primary) + static_cast<std::size_t>(value);
                best_filled = prefixes * per_entry;
                best_used = used;
            }
        }
    if (best_used == 0) return result;

    // The lengths back from the best state: a state reached by a code of this length came from
    // the state one code smaller, otherwise from the shorter lengths' stage.
    std::vector<std::uint8_t> lengths;
    std::size_t filled = best_filled;
    std::size_t used = best_used;
    for (unsigned length = longest; length > primary; --length) {
        const std::size_t stage = length - primary - 1;
        const std::size_t size = std::size_t{1} << (longest - length);
        const long gain = 1L << (length - primary);
        for (;;) {
            const long value = best[stage][at(filled, used)];
            if (stage > 0 && best[stage - 1][at(filled, used)] == value) break;
            if (stage == 0 && filled == 0) break;
            const auto ended = static_cast<long>(filled / per_entry - (filled - size) / per_entry);
            if (filled < size || used == 0 || best[stage][at(filled - size, used - 1)] != value - ended * gain) break;
            lengths.push_back(static_cast<std::uint8_t>(length));
            filled -= size;
            --used;
        }
    }
    const std::size_t left = (std::size_t{1} << primary) - best_filled / per_entry;
    for (unsigned bit = 0; bit < primary; ++bit)
        if (left >> bit & 1) lengths.push_back(static_cast<std::uint8_t>(primary - bit));
    lengths.resize(symbols, 0);
    result.lengths = std::move(lengths);
    return result;
}

}  // namespace quillon::testing_support
