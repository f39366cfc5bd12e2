#include "install/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>

#include <mutex>
#define QUILLON_RESERVED_OUTPUT 1
#endif

namespace quillon {

namespace {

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

// A symbol's meaning with the length of its code (or what is left of it after the primary bits).
constexpr std::uint32_t with_code_length(std::uint32_t meaning, unsigned length) {
    return meaning + (length << 8) + length;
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

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kLitlenSymbols = 288;
constexpr unsigned kDistSymbols = 32;
constexpr unsigned kPrecodeSymbols = 19;

// Primary table sizes: most literal/length codes are 11 bits or shorter, most distance codes 8.
// The pre-code's codes are at most 7 bits, so its table never needs a second level.
constexpr unsigned kLitlenBits = 11;
constexpr unsigned kDistBits = 8;
constexpr unsigned kPrecodeBits = 7;

// Each sub-table belongs to a distinct code, so there are at most as many as symbols, each at
// most 2^(15 - primary bits) entries.
constexpr std::size_t kLitlenEntries = (1u << kLitlenBits) + kLitlenSymbols * (1u << (kMaxCodeLength - kLitlenBits));
constexpr std::size_t kDistEntries = (1u << kDistBits) + kDistSymbols * (1u << (kMaxCodeLength - kDistBits));

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// What each symbol of an alphabet means, without its code length.
struct Meanings {
    std::uint32_t litlen[kLitlenSymbols];
    std::uint32_t dist[kDistSymbols];
    std::uint32_t precode[kPrecodeSymbols];
};

constexpr Meanings make_meanings() {
    Meanings m{};
    for (unsigned s = 0; s < kLitlenSymbols; ++s) {
        if (s < 256)
            m.litlen[s] = make_entry(s, kLiteral);
        else if (s == 256)
            m.litlen[s] = make_entry(0, kEnd);
        else if (s < 286)
            m.litlen[s] = make_entry(kLengthBase[s - 257], 0, kLengthExtra[s - 257]);
        else
            m.litlen[s] = make_entry(0, kInvalid);
    }
    for (unsigned s = 0; s < kDistSymbols; ++s)
        m.dist[s] = s < 30 ? make_entry(kDistBase[s], 0, kDistExtra[s]) : make_entry(0, kInvalid);
    for (unsigned s = 0; s < kPrecodeSymbols; ++s)
        m.precode[s] = make_entry(s, 0);
    return m;
}

constexpr Meanings kMeanings = make_meanings();

constexpr std::uint8_t kPrecodeOrder[kPrecodeSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

enum class CodeKind { kPrecode, kLitlen, kDist };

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

// Fills `table` (primary part of 2^primary entries, sub-tables behind it) for the canonical code
// with the given lengths. Refuses over-subscribed sets, and incomplete ones except a lone code of
// length 1 or no code at all in the literal/length and distance alphabets; using the missing
// code is then an error found while decoding.
bool build_table(std::uint32_t* table, unsigned primary, const std::uint8_t* lengths, unsigned symbols,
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
        if (left < 0) return false;
        if (counts[length]) longest = length;
    }
    const std::size_t primary_size = std::size_t{1} << primary;
    if (left > 0) {
        // An empty pre-code could only give lengths of zero, which leave no end-of-block code.
        if (kind == CodeKind::kPrecode || longest > 1) return false;
        std::fill(table, table + primary_size, make_entry(0, kInvalid));
        if (longest == 0) return true;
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
    return true;
}

enum class Step { kMore, kBlockEnd, kFail };

std::uint64_t load_word(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i, word >>= 8)
            swapped = swapped << 8 | (word & 0xff);
        word = swapped;
    }
    return word;
}

void copy_word(std::uint8_t* to, const std::uint8_t* from) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    std::memcpy(to, &word, sizeof word);
}

// The fast loop's steps, on its own copies of the bit buffer and its count. Only the count's
// low 6 bits mean anything: taking a code subtracts the whole entry, whose low 6 bits are the
// bits taken.
inline void refill_word(const std::uint8_t*& in, std::uint64_t& bits, unsigned& count) {
    bits |= load_word(in) << (count & 63);
    in += (~count & 63) >> 3;
    count |= 56;
}

inline void drop_code(std::uint64_t& bits, unsigned& count, std::uint32_t entry) {
    bits >>= taken_bits(entry);
    count -= entry;
}

inline std::size_t take_entry_value(std::uint64_t& bits, unsigned& count, std::uint32_t entry) {
    const unsigned all = taken_bits(entry);
    const std::size_t value = (entry >> 16) + ((bits & ((std::uint64_t{1} << all) - 1)) >> code_bits(entry));
    bits >>= all;
    count -= entry;
    return value;
}

inline std::uint32_t subtable_entry(const std::uint32_t* table, std::uint64_t& bits, unsigned& count,
                                    std::uint32_t link) {
    drop_code(bits, count, link);
    return table[(link >> 16) + (bits & ((1u << subtable_bits(link)) - 1))];
}

// The fast loop's margins, each the most one pass can use. A refill loads one word, keeps at most
// 63 bits (the count's 6 bits) and leaves at least 56.
constexpr unsigned kWordBytes = 8;
constexpr unsigned kMaxBitsHeld = 63;
constexpr unsigned kRefillBits = 56;
constexpr unsigned kMaxMatch = 258;
constexpr unsigned kMaxLengthExtra = *std::max_element(std::begin(kLengthExtra), std::end(kLengthExtra));
constexpr unsigned kMaxDistExtra = *std::max_element(std::begin(kDistExtra), std::end(kDistExtra));
constexpr unsigned kMaxMatchBits = kMaxCodeLength + kMaxLengthExtra + kMaxCodeLength + kMaxDistExtra;

// After a refill a pass takes up to three literals, or a match, before the next one. Before a
// match it takes at most this many literals, each from the primary table (a literal from a
// sub-table ends the pass).
constexpr unsigned kLiteralsBeforeMatch = 2;
static_assert(3 * kMaxCodeLength <= kRefillBits && kMaxMatchBits <= kRefillBits);

// The loop is entered at a block's start, after its header, or after one symbol of the slow path,
// which refills before it: at least this many bits are in hand then.
constexpr unsigned kMinEntryBits = kRefillBits - kMaxMatchBits;

// Input. The first pass refills on entry, after up to two literals of the primary table, and
// after a match (or a literal from a sub-table). Up to the last refill the count rises from
// kMinEntryBits to at most kMaxBitsHeld while only those literals are taken, and the input moves
// on by the whole bytes added; the last refill then loads a word from there.
constexpr unsigned kPassLiteralBits = kLiteralsBeforeMatch * kLitlenBits;
constexpr std::ptrdiff_t kFastEntryAdvance = (kMaxBitsHeld - kMinEntryBits + kPassLiteralBits) / 8;
constexpr std::ptrdiff_t kFastInput = kFastEntryAdvance + kWordBytes;
// Later passes start with kRefillBits in hand, so they read no further than the first.
static_assert((kMaxBitsHeld - kRefillBits + kPassLiteralBits) / 8 + kWordBytes <= kFastInput);

// Output. A pass writes three literals, or up to two and then a match. Copies write whole words
// counted from the match's start, so the longest match writes its length rounded up to a word
// (short distances start their words a few single bytes in, and end no later: checked below).
constexpr std::size_t kMaxMatchWritten = (kMaxMatch + kWordBytes - 1) / kWordBytes * kWordBytes;
constexpr std::size_t kFastOutput = kLiteralsBeforeMatch + kMaxMatchWritten;
static_assert(3 <= kFastOutput);
static_assert(3 * kWordBytes <= kMaxMatchWritten);  // the three words every far match starts with

// For a distance under a word, copying from this far back (a multiple of the distance, at least a
// word) reads bytes equal to those the pattern repeats, once the first few are copied singly.
constexpr std::uint8_t kStepBack[kWordBytes] = {0, 0, 8, 9, 8, 10, 12, 14};
static_assert([] {
    for (unsigned distance = 2; distance < kWordBytes; ++distance) {
        const unsigned step_back = kStepBack[distance];
        if (step_back < kWordBytes || step_back % distance) return false;
        for (unsigned length = 3; length <= kMaxMatch; ++length) {
            const unsigned singles = std::min(length, step_back - distance);
            const unsigned words = (length - singles + kWordBytes - 1) / kWordBytes;
            if (singles + words * kWordBytes > kMaxMatchWritten) return false;
        }
    }
    return true;
}());

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> stream, InflateOutput& output)
        : begin_(stream.data()), in_(stream.data()), end_(stream.data() + stream.size()), output_(output) {}

    std::optional<std::size_t> run() {
        capacity_ = static_cast<std::size_t>(end_ - begin_) * 2;
        base_ = output_.grow(capacity_);
        if (!base_) return std::nullopt;
        bool final_block = false;
        while (!final_block) {
            if (!refill()) return std::nullopt;
            final_block = bits_ & 1;
            const unsigned type = (bits_ >> 1) & 3;
            drop(3);
            Step step = Step::kFail;
            if (type == 0) {
                step = stored_block();
            } else if (type == 1) {
                if (!fixed_loaded_) load_fixed();
                step = huffman_block();
            } else if (type == 2) {
                fixed_loaded_ = false;
                if (read_dynamic_header()) step = huffman_block();
            }
            if (step == Step::kFail) return std::nullopt;
        }
        // Decoding must not have used any of the zero bits that stood in for missing input.
        if (phantom_ * 8 > count_) return std::nullopt;
        return pos_;
    }

private:
    void drop(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }

    std::uint32_t take(unsigned n) {
        const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return value;
    }

    // Makes at least 56 bits available. Past the end of the input, zero bytes stand in, counted
    // in phantom_; once decoding has used any of them the stream was cut short.
    bool refill() {
        if (end_ - in_ >= kWordBytes) {
            bits_ |= load_word(in_) << count_;
            in_ += (63 - count_) >> 3;
            count_ |= 56;
            return true;
        }
        while (count_ < 56) {
            if (in_ < end_) {
                bits_ |= std::uint64_t{*in_++} << count_;
            } else {
                if (phantom_ * 8 > count_) return false;
                ++phantom_;
            }
            count_ += 8;
        }
        return true;
    }

    bool make_room(std::size_t need) {
        while (capacity_ - pos_ < need) {
            if (capacity_ > SIZE_MAX / 2) return false;
            capacity_ *= 2;
            base_ = output_.grow(capacity_);
            if (!base_) return false;
        }
        return true;
    }

    Step stored_block() {
        drop(count_ & 7);
        const auto size = static_cast<std::size_t>(end_ - begin_);
        std::size_t at = static_cast<std::size_t>(in_ - begin_) + phantom_ - count_ / 8;
        if (at > size || size - at < 4) return Step::kFail;
        const unsigned length = begin_[at] | begin_[at + 1] << 8;
        const unsigned complement = begin_[at + 2] | begin_[at + 3] << 8;
        if (length != (~complement & 0xffff)) return Step::kFail;
        at += 4;
        if (size - at < length || !make_room(length)) return Step::kFail;
        std::memcpy(base_ + pos_, begin_ + at, length);
        pos_ += length;
        in_ = begin_ + at + length;
        bits_ = 0;
        count_ = 0;
        phantom_ = 0;
        return Step::kBlockEnd;
    }

    void load_fixed() {
        std::uint8_t lengths[kLitlenSymbols];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        build_table(litlen_, kLitlenBits, lengths, kLitlenSymbols, kMeanings.litlen, CodeKind::kLitlen);
        std::fill(lengths, lengths + kDistSymbols, 5);
        build_table(dist_, kDistBits, lengths, kDistSymbols, kMeanings.dist, CodeKind::kDist);
        fixed_loaded_ = true;
    }

    bool read_dynamic_header() {
        if (!refill()) return false;
        const unsigned litlen_count = take(5) + 257;
        const unsigned dist_count = take(5) + 1;
        const unsigned precode_count = take(4) + 4;
        if (litlen_count > 286 || dist_count > 30) return false;

        std::uint8_t lengths[kLitlenSymbols + kDistSymbols] = {};
        for (unsigned i = 0; i < precode_count; ++i) {
            if (!refill()) return false;
            lengths[kPrecodeOrder[i]] = static_cast<std::uint8_t>(take(3));
        }
        if (!build_table(precode_, kPrecodeBits, lengths, kPrecodeSymbols, kMeanings.precode, CodeKind::kPrecode))
            return false;

        const unsigned total = litlen_count + dist_count;
        unsigned have = 0;
        while (have < total) {
            if (!refill()) return false;
            const std::uint32_t entry = precode_[bits_ & ((1u << kPrecodeBits) - 1)];
            drop(taken_bits(entry));
            const unsigned symbol = entry >> 16;
            if (symbol < 16) {
                lengths[have++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            unsigned times = 0;
            if (symbol == 16) {
                if (have == 0) return false;
                repeated = lengths[have - 1];
                times = 3 + take(2);
            } else if (symbol == 17) {
                times = 3 + take(3);
            } else {
                times = 11 + take(7);
            }
            if (total - have < times) return false;
            std::fill(lengths + have, lengths + have + times, repeated);
            have += times;
        }
        if (lengths[256] == 0) return false;
        if (!build_table(litlen_, kLitlenBits, lengths, litlen_count, kMeanings.litlen, CodeKind::kLitlen))
            return false;
        return build_table(dist_, kDistBits, lengths + litlen_count, dist_count, kMeanings.dist, CodeKind::kDist);
    }

    Step huffman_block() {
        for (;;) {
            const Step fast = fast_loop();
            if (fast != Step::kMore) return fast;
            const Step slow = slow_symbol();
            if (slow != Step::kMore) return slow;
        }
    }

    // The value of a length or distance entry (a literal's too), its code and extra bits taken.
    std::size_t take_value(std::uint32_t entry) {
        const unsigned all = taken_bits(entry);
        const std::size_t value = (entry >> 16) + ((bits_ & ((std::uint64_t{1} << all) - 1)) >> code_bits(entry));
        drop(all);
        return value;
    }

    std::uint32_t resolve(const std::uint32_t* table, std::uint32_t entry) {
        if (!(entry & kSubtable)) return entry;
        drop(taken_bits(entry));
        return table[(entry >> 16) + (bits_ & ((1u << subtable_bits(entry)) - 1))];
    }

    // One symbol with every bound checked, for the ends of the input and of the output.
    Step slow_symbol() {
        if (!refill()) return Step::kFail;
        std::uint32_t entry = resolve(litlen_, litlen_[bits_ & ((1u << kLitlenBits) - 1)]);
        if (entry & kInvalid) return Step::kFail;
        if (entry & kLiteral) {
            drop(taken_bits(entry));
            if (!make_room(1)) return Step::kFail;
            base_[pos_++] = static_cast<std::uint8_t>(entry >> 16);
            return Step::kMore;
        }
        if (entry & kEnd) {
            drop(taken_bits(entry));
            return Step::kBlockEnd;
        }
        const std::size_t length = take_value(entry);
        entry = resolve(dist_, dist_[bits_ & ((1u << kDistBits) - 1)]);
        if (entry & kInvalid) return Step::kFail;
        const std::size_t distance = take_value(entry);
        if (distance > pos_ || !make_room(length)) return Step::kFail;
        std::uint8_t* const out = base_ + pos_;
        const std::uint8_t* const from = out - distance;
        for (std::size_t i = 0; i < length; ++i)
            out[i] = from[i];
        pos_ += length;
        return Step::kMore;
    }

    // Decodes while both ends are far: whole-word refills and copies, no bound checks per
    // symbol. The state lives in locals, which writes through the output cannot alias.
    Step fast_loop() {
        if (end_ - in_ < kFastInput || capacity_ - pos_ < kFastOutput) return Step::kMore;
        const std::uint8_t* in = in_;
        const std::uint8_t* const in_limit = end_ - kFastInput;
        std::uint64_t bits = bits_;
        unsigned count = count_;
        std::uint8_t* const base = base_;
        std::uint8_t* out = base + pos_;
        std::uint8_t* const out_limit = base + (capacity_ - kFastOutput);
        const std::uint32_t* const litlen = litlen_;
        const std::uint32_t* const dist = dist_;
        constexpr std::uint64_t kLitlenMask = (1u << kLitlenBits) - 1;
        constexpr std::uint64_t kDistMask = (1u << kDistBits) - 1;
        Step step = Step::kMore;

        // Each pass starts with at least 56 bits and the entry of the next code looked up (not
        // yet resolved through a sub-table): enough for three literal codes (15 bits each), or
        // for a length code with its extra bits (20) and a distance code with its extra bits (28).
        refill_word(in, bits, count);
        std::uint32_t entry = litlen[bits & kLitlenMask];
        do {
            if (entry & kLiteral) {
                drop_code(bits, count, entry);
                *out++ = static_cast<std::uint8_t>(entry >> 16);
                entry = litlen[bits & kLitlenMask];
                if (entry & kLiteral) {
                    drop_code(bits, count, entry);
                    *out++ = static_cast<std::uint8_t>(entry >> 16);
                    entry = litlen[bits & kLitlenMask];
                    if (entry & kLiteral) {
                        drop_code(bits, count, entry);
                        *out++ = static_cast<std::uint8_t>(entry >> 16);
                        refill_word(in, bits, count);
                        entry = litlen[bits & kLitlenMask];
                        continue;
                    }
                }
                refill_word(in, bits, count);
            }
            if (entry & (kSubtable | kEnd | kInvalid)) [[unlikely]] {
                if (entry & kSubtable) {
                    entry = subtable_entry(litlen, bits, count, entry);
                    if (entry & kLiteral) {
                        drop_code(bits, count, entry);
                        *out++ = static_cast<std::uint8_t>(entry >> 16);
                        refill_word(in, bits, count);
                        entry = litlen[bits & kLitlenMask];
                        continue;
                    }
                }
                if (entry & (kEnd | kInvalid)) {
                    step = entry & kInvalid ? Step::kFail : Step::kBlockEnd;
                    drop_code(bits, count, entry);
                    break;
                }
            }
            const std::size_t length = take_entry_value(bits, count, entry);
            entry = dist[bits & kDistMask];
            if (entry & kSubtable) [[unlikely]]
                entry = subtable_entry(dist, bits, count, entry);
            const std::size_t distance = take_entry_value(bits, count, entry);
            if ((entry & kInvalid) || distance > static_cast<std::size_t>(out - base)) [[unlikely]] {
                step = Step::kFail;
                break;
            }
            // The next code's entry is fetched now, so that its load overlaps the copy.
            refill_word(in, bits, count);
            entry = litlen[bits & kLitlenMask];

            std::uint8_t* const stop = out + length;
            const std::uint8_t* from = out - distance;
            if (distance >= 8) {
                // Most matches are short: their first 24 bytes are copied without a loop.
                copy_word(out, from);
                copy_word(out + 8, from + 8);
                copy_word(out + 16, from + 16);
                if (length > 24) {
                    out += 24;
                    from += 24;
                    do {
                        copy_word(out, from);
                        out += 8;
                        from += 8;
                    } while (out < stop);
                }
            } else if (distance == 1) {
                const std::uint64_t repeated = *from * 0x0101010101010101u;
                do {
                    std::memcpy(out, &repeated, 8);
                    out += 8;
                } while (out < stop);
            } else {
                const std::size_t step_back = kStepBack[distance];
                std::uint8_t* const singles_end = out + std::min(length, step_back - distance);
                while (out < singles_end)
                    *out++ = *from++;
                from = out - step_back;
                while (out < stop) {
                    copy_word(out, from);
                    out += 8;
                    from += 8;
                }
            }
            out = stop;
        } while (in <= in_limit && out <= out_limit);

        in_ = in;
        bits_ = bits;
        count_ = count & 63;
        pos_ = static_cast<std::size_t>(out - base);
        return step;
    }

    const std::uint8_t* const begin_;
    const std::uint8_t* in_;
    const std::uint8_t* const end_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    std::size_t phantom_ = 0;

    InflateOutput& output_;
    std::uint8_t* base_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t pos_ = 0;

    bool fixed_loaded_ = false;
    std::uint32_t litlen_[kLitlenEntries];
    std::uint32_t dist_[kDistEntries];
    std::uint32_t precode_[1u << kPrecodeBits];
};

}  // namespace

std::optional<std::size_t> inflate_raw(std::span<const std::uint8_t> stream, InflateOutput& out) {
    // An empty input cannot hold a final block, and a zero-sized buffer could never double.
    if (stream.empty() || stream.size() > SIZE_MAX / 2) return std::nullopt;
    Decoder decoder(stream, out);
    return decoder.run();
}

HeapBytes::HeapBytes(HeapBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      reserved_(std::exchange(other.reserved_, 0)),
      size_(std::exchange(other.size_, 0)) {}

HeapBytes& HeapBytes::operator=(HeapBytes&& other) noexcept {
    // What this held goes with `taken`.
    HeapBytes taken(std::move(other));
    std::swap(data_, taken.data_);
    std::swap(capacity_, taken.capacity_);
    std::swap(reserved_, taken.reserved_);
    std::swap(size_, taken.size_);
    return *this;
}

#ifdef QUILLON_RESERVED_OUTPUT

namespace {

// Untouched reserved pages cost nothing; this covers every file the setup program carries.
constexpr std::size_t kReservation = std::size_t{1} << 30;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t reservation_for(std::size_t capacity) {
    if (capacity > SIZE_MAX / 4) return 0;
    return std::max(kReservation, (capacity * 4 + kHugePage - 1) / kHugePage * kHugePage);
}

// The last reservation given back is kept for the next output, as the C heap keeps a freed block:
// its pages are already there, so decoding into it again costs no page faults.
struct Spare {
    std::mutex mutex;
    std::uint8_t* data = nullptr;
    std::size_t reserved = 0;
};

Spare& spare() {
    static Spare kept;
    return kept;
}

}  // namespace

HeapBytes::~HeapBytes() {
    if (!data_) return;
    Spare& kept = spare();
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        if (!kept.data) {
            kept.data = data_;
            kept.reserved = reserved_;
            return;
        }
    }
    munmap(data_, reserved_);
}

std::uint8_t* HeapBytes::grow(std::size_t capacity) {
    if (capacity <= capacity_) return data_;
    if (!data_) {
        Spare& kept = spare();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        data_ = std::exchange(kept.data, nullptr);
        reserved_ = std::exchange(kept.reserved, 0);
    }
    if (capacity > reserved_) {
        const std::size_t size = reservation_for(capacity);
        if (size == 0) return nullptr;
        // Growing a reservation moves its pages, never their contents.
        void* region =
            data_ ? mremap(data_, reserved_, size, MREMAP_MAYMOVE)
                  : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED) return nullptr;
        // A refusal only costs speed: each 4 KiB page is then a fault of its own.
        madvise(region, size, MADV_HUGEPAGE);
        data_ = static_cast<std::uint8_t*>(region);
        reserved_ = size;
    }
    capacity_ = capacity;
    return data_;
}

#else

HeapBytes::~HeapBytes() {
    std::free(data_);
}

std::uint8_t* HeapBytes::grow(std::size_t capacity) {
    if (capacity <= capacity_) return data_;
    // realloc leaves new bytes as they are and moves large blocks by remapping their pages.
    void* grown = std::realloc(data_, capacity);
    if (!grown) return nullptr;
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
    return data_;
}

#endif

bool operator==(const HeapBytes& a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && std::equal(b.begin(), b.end(), a.begin());
}

std::optional<HeapBytes> inflate_raw(std::span<const std::uint8_t> stream) {
    HeapBytes out;
    const std::optional<std::size_t> size = inflate_raw(stream, out);
    if (!size) return std::nullopt;
    out.set_size(*size);
    return out;
}

}  // namespace quillon
