#include "inflate/inflate.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "inflate/decode_table.h"

namespace quillon {

namespace {

using namespace inflate_detail;

enum class Step { kMore, kBlockEnd, kFail };

constexpr std::uint8_t kPrecodeOrder[kPrecodeSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

[[maybe_unused]] std::uint64_t swap_bytes(std::uint64_t word) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, word >>= 8)
        swapped = swapped << 8 | (word & 0xff);
    return swapped;
}

// The word at `at`, its first byte lowest.
[[gnu::always_inline]] inline std::uint64_t load_word(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = swap_bytes(word);
    return word;
}

[[gnu::always_inline]] inline void copy_word(std::uint8_t* to, const std::uint8_t* from) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    std::memcpy(to, &word, sizeof word);
}

// The bits read ahead of the stream, first bit lowest, shared by the fast loop (on its own copy)
// and the careful path. Only the count's low 6 bits mean anything: taking a code subtracts the
// whole entry, whose low 6 bits are the bits taken.
struct BitBuffer {
    std::uint64_t bits = 0;
    unsigned count = 0;

    unsigned held() const { return count & 63; }

    // Loads the word at `in` and moves `in` on by the whole bytes kept: at least 56 bits in hand.
    [[gnu::always_inline]] void refill(const std::uint8_t*& in) {
        bits |= load_word(in) << held();
        in += (~count & 63) >> 3;
        count |= 56;
    }

    // Adds one byte; fewer than 56 bits must be in hand.
    void add_byte(std::uint8_t byte) {
        bits |= std::uint64_t{byte} << held();
        count += 8;
    }

    void drop(unsigned n) {
        bits >>= n;
        count -= n;
    }

    [[gnu::always_inline]] void drop_entry(std::uint32_t entry) {
        bits >>= taken_bits(entry);
        count -= entry;
    }

    std::uint32_t take(unsigned n) {
        const auto value = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return value;
    }

    // The entry that the next bits select in a table whose primary part has `primary` bits.
    [[gnu::always_inline]] std::uint32_t look_up(const std::uint32_t* table, unsigned primary) const {
        return table[bits & ((std::uint64_t{1} << primary) - 1)];
    }

    // The entry itself, or for a sub-table link the sub-table's entry (its prefix bits taken).
    [[gnu::always_inline]] std::uint32_t resolve(const std::uint32_t* table, std::uint32_t entry) {
        if (!(entry & kSubtable)) return entry;
        drop_entry(entry);
        return table[(entry >> 16) + (bits & ((1u << subtable_bits(entry)) - 1))];
    }

    // The value of a length or distance entry (a literal's too), its code and extra bits taken.
    [[gnu::always_inline]] std::size_t take_value(std::uint32_t entry) {
        const unsigned all = taken_bits(entry);
        const std::size_t value = (entry >> 16) + ((bits & ((std::uint64_t{1} << all) - 1)) >> code_bits(entry));
        drop_entry(entry);
        return value;
    }
};

// The fast loop's margins, each the most one pass can use. A refill loads one word, keeps at most
// 63 bits (the count's 6 bits) and leaves at least 56.
constexpr unsigned kWordBytes = 8;
constexpr unsigned kMaxBitsHeld = 63;
constexpr unsigned kRefillBits = 56;
constexpr unsigned kMaxMatch = 258;
constexpr unsigned kMaxLengthExtra = *std::max_element(std::begin(kLengthExtra), std::end(kLengthExtra));
constexpr unsigned kMaxDistExtra = *std::max_element(std::begin(kDistExtra), std::end(kDistExtra));
constexpr unsigned kMaxLengthBits = kMaxCodeLength + kMaxLengthExtra;
constexpr unsigned kMaxDistBits = kMaxCodeLength + kMaxDistExtra;
constexpr unsigned kMaxMatchBits = kMaxLengthBits + kMaxDistBits;
// The slow path takes a whole symbol, a match with all its extra bits, from one refill.
static_assert(kMaxMatchBits <= kRefillBits);

// A pass takes up to three literals, or up to two and then a match; each of those literals comes
// from the primary table, so its code has at most kLitlenBits (a literal from a sub-table ends
// the pass). The next code's entry is looked up before each refill, from the bits still in hand,
// so at least a primary look-up's worth must be left: after three literals, and after the
// distance, which comes after a refill whenever fewer than kDistRefillBelow bits are left then.
constexpr unsigned kLiteralsBeforeMatch = 2;
constexpr unsigned kPassLiteralBits = kLiteralsBeforeMatch * kLitlenBits;
constexpr unsigned kDistRefillBelow = kMaxDistBits + kLitlenBits;
static_assert(3 * kLitlenBits + kLitlenBits <= kRefillBits);
static_assert(kPassLiteralBits + kMaxCodeLength + kLitlenBits <= kRefillBits);  // a sub-table's literal after two
static_assert(kPassLiteralBits + kMaxLengthBits + kDistBits <= kRefillBits);
static_assert(kDistRefillBelow <= kRefillBits);

// Input. Every pass starts with at least kRefillBits in hand: the loop refills on entry before it
// looks at the input's end, and each pass ends with a refill. Where a refill loads its word, 8 times
// the input's position is the stream's bit position at the refill before it plus the bits it left in
// hand (at most kMaxBitsHeld). A pass may refill after two literals and a length (kPassLiteralBits +
// kMaxLengthBits taken) and refills last after the distance: that last word lies furthest from
// where the pass started.
constexpr std::ptrdiff_t kFastPassAdvance = (kPassLiteralBits + kMaxLengthBits + kMaxBitsHeld - kRefillBits) / 8;
constexpr std::ptrdiff_t kFastInput = kFastPassAdvance + kWordBytes;

// Output. A pass writes three literals, or up to two and then a match. The bytes a match's copy
// writes from its start, whole words past its length included (match_copy below).
// For a distance of a word or more, this many bytes are copied unconditionally, then two words at a
// time.
constexpr unsigned kFarCopyBytes = 5 * kWordBytes;
constexpr unsigned kFarLoopBytes = 2 * kWordBytes;

// For a distance under a word, the word of the repeated pattern is written every this many bytes:
// the most whole periods that fit in a word.
constexpr unsigned pattern_step(unsigned distance) {
    return kWordBytes - kWordBytes % distance;
}

// By distance under a word: the mask of the pattern's bytes in a word, the factor that repeats
// them through the word (a 1 at the start of each period, none overlapping), and pattern_step.
struct PatternTables {
    std::uint64_t masks[kWordBytes] = {};
    std::uint64_t repeats[kWordBytes] = {};
    std::uint8_t steps[kWordBytes] = {};
};

constexpr PatternTables make_pattern_tables() {
    PatternTables t;
    for (unsigned distance = 1; distance < kWordBytes; ++distance) {
        t.masks[distance] = ~std::uint64_t{0} >> (64 - 8 * distance);
        for (unsigned at = 0; at < kWordBytes; at += distance)
            t.repeats[distance] |= std::uint64_t{1} << (8 * at);
        t.steps[distance] = static_cast<std::uint8_t>(pattern_step(distance));
    }
    return t;
}

constexpr PatternTables kPatternTables = make_pattern_tables();
constexpr const std::uint64_t* kPatternMasks = kPatternTables.masks;
constexpr const std::uint64_t* kPatternRepeats = kPatternTables.repeats;
constexpr const std::uint8_t* kPatternSteps = kPatternTables.steps;

constexpr std::size_t match_bytes_written(unsigned distance, unsigned length) {
    if (distance >= kWordBytes)
        return length <= kFarCopyBytes
                   ? kFarCopyBytes
                   : kFarCopyBytes + (length - kFarCopyBytes + kFarLoopBytes - 1) / kFarLoopBytes * kFarLoopBytes;
    const unsigned step = pattern_step(distance);
    return (length - 1) / step * step + kWordBytes;
}

constexpr std::size_t kMaxMatchWritten = [] {
    std::size_t most = 0;
    for (unsigned distance = 1; distance <= kWordBytes; ++distance)
        for (unsigned length = 3; length <= kMaxMatch; ++length)
            most = std::max(most, match_bytes_written(distance, length));
    return most;
}();
constexpr std::size_t kFastOutput = kLiteralsBeforeMatch + kMaxMatchWritten;
static_assert(3 <= kFastOutput);

// Copies a match whose every byte is within kMaxMatchWritten of `out`'s room, and returns its end.
// The unconditional words may run past the match; the next symbols overwrite them.
[[gnu::always_inline]] inline std::uint8_t* match_copy(std::uint8_t* out, std::size_t distance, std::size_t length) {
    std::uint8_t* const stop = out + length;
    const std::uint8_t* from = out - distance;
    if (distance >= kWordBytes) {
        // Each word is read after the one before it is written: a distance of a word or more
        // reads only bytes already there.
        copy_word(out, from);
        copy_word(out + 8, from + 8);
        copy_word(out + 16, from + 16);
        copy_word(out + 24, from + 24);
        copy_word(out + 32, from + 32);
        if (length > kFarCopyBytes) {
            out += kFarCopyBytes;
            from += kFarCopyBytes;
            do {
                copy_word(out, from);
                copy_word(out + 8, from + 8);
                out += kFarLoopBytes;
                from += kFarLoopBytes;
            } while (out < stop);
        }
        return stop;
    }
    // The pattern's bytes, repeated through a word from its first byte: written every
    // pattern_step bytes, a whole number of periods, each word starts the pattern again. The word
    // loaded holds `distance` bytes of the pattern and bytes not yet written, masked off.
    std::uint64_t pattern = (load_word(from) & kPatternMasks[distance]) * kPatternRepeats[distance];
    if constexpr (std::endian::native == std::endian::big) pattern = swap_bytes(pattern);
    const std::size_t step = kPatternSteps[distance];
    do {
        std::memcpy(out, &pattern, sizeof pattern);
        out += step;
    } while (out < stop);
    return stop;
}

class Decoder;
// The fast loop, one build of it per instruction set (fast_loop_body).
using FastLoop = Step (*)(Decoder&);

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> stream, InflateOutput& output, FastLoop fast_loop)
        : begin_(stream.data()),
          in_(stream.data()),
          end_(stream.data() + stream.size()),
          output_(output),
          fast_loop_(fast_loop) {}

    std::optional<std::size_t> run() {
        capacity_ = static_cast<std::size_t>(end_ - begin_) * 2;
        base_ = output_.grow(capacity_);
        if (!base_) return std::nullopt;
        bool final_block = false;
        while (!final_block) {
            if (!refill()) return std::nullopt;
            final_block = bits_.take(1);
            const unsigned type = bits_.take(2);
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
        if (phantom_ * 8 > bits_.held()) return std::nullopt;
        return pos_;
    }

    // Decodes while both ends are far: whole-word refills and copies, no bound checks per
    // symbol. The state lives in locals, which writes through the output cannot alias.
    [[gnu::always_inline]] inline Step fast_loop_body();

private:
    // Makes at least 56 bits available. Past the end of the input, zero bytes stand in, counted
    // in phantom_; once decoding has used any of them the stream was cut short.
    bool refill() {
        if (end_ - in_ >= kWordBytes) {
            bits_.refill(in_);
            return true;
        }
        while (bits_.held() < 56) {
            if (in_ < end_) {
                bits_.add_byte(*in_++);
                continue;
            }
            if (phantom_ * 8 > bits_.held()) return false;
            ++phantom_;
            bits_.add_byte(0);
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
        bits_.drop(bits_.held() & 7);
        const auto size = static_cast<std::size_t>(end_ - begin_);
        std::size_t at = static_cast<std::size_t>(in_ - begin_) + phantom_ - bits_.held() / 8;
        if (at > size || size - at < 4) return Step::kFail;
        const unsigned length = begin_[at] | begin_[at + 1] << 8;
        const unsigned complement = begin_[at + 2] | begin_[at + 3] << 8;
        if (length != (~complement & 0xffff)) return Step::kFail;
        at += 4;
        if (size - at < length || !make_room(length)) return Step::kFail;
        std::memcpy(base_ + pos_, begin_ + at, length);
        pos_ += length;
        in_ = begin_ + at + length;
        bits_ = {};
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
        const unsigned litlen_count = bits_.take(5) + 257;
        const unsigned dist_count = bits_.take(5) + 1;
        const unsigned precode_count = bits_.take(4) + 4;
        if (litlen_count > kLitlenCoded || dist_count > kDistCoded) return false;

        std::uint8_t lengths[kLitlenCoded + kDistCoded] = {};
        for (unsigned i = 0; i < precode_count; ++i) {
            if (!refill()) return false;
            lengths[kPrecodeOrder[i]] = static_cast<std::uint8_t>(bits_.take(3));
        }
        if (!build_table(precode_, kPrecodeBits, lengths, kPrecodeSymbols, kMeanings.precode, CodeKind::kPrecode))
            return false;

        const unsigned total = litlen_count + dist_count;
        unsigned have = 0;
        while (have < total) {
            if (!refill()) return false;
            const std::uint32_t entry = bits_.look_up(precode_, kPrecodeBits);
            bits_.drop_entry(entry);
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
                times = 3 + bits_.take(2);
            } else if (symbol == 17) {
                times = 3 + bits_.take(3);
            } else {
                times = 11 + bits_.take(7);
            }
            if (total - have < times) return false;
            std::fill(lengths + have, lengths + have + times, repeated);
            have += times;
        }
        if (lengths[256] == 0) return false;
        if (!build_table(litlen_, kLitlenBits, lengths, litlen_count, kMeanings.litlen, CodeKind::kLitlen))
            return false;
        return build_table(dist_, kDistBits, lengths + litlen_count, dist_count, kMeanings.dist, CodeKind::kDist) != 0;
    }

    Step huffman_block() {
        for (;;) {
            const Step fast = fast_loop_(*this);
            if (fast != Step::kMore) return fast;
            if (grow_for_fast_loop()) continue;
            const Step slow = slow_symbol();
            if (slow != Step::kMore) return slow;
        }
    }

    // When the fast loop stops short of the output's end while the input goes on, the output
    // doubles then rather than once it is full: the symbols up to its end would otherwise go one by
    // one through the slow path, a few hundred bytes at every doubling. An output that cannot
    // double is left as it is, for the slow path to fill to its end.
    bool grow_for_fast_loop() {
        if (growth_refused_ || capacity_ - pos_ >= kFastOutput || end_ - in_ < kFastInput || capacity_ > SIZE_MAX / 2)
            return false;
        std::uint8_t* const grown = output_.grow(capacity_ * 2);
        if (!grown) {
            growth_refused_ = true;
            return false;
        }
        base_ = grown;
        capacity_ *= 2;
        return true;
    }

    // One symbol with every bound checked, for the ends of the input and of the output.
    Step slow_symbol() {
        if (!refill()) return Step::kFail;
        std::uint32_t entry = bits_.resolve(litlen_, bits_.look_up(litlen_, kLitlenBits));
        if (entry & kInvalid) return Step::kFail;
        if (entry & kLiteral) {
            bits_.drop_entry(entry);
            if (!make_room(1)) return Step::kFail;
            base_[pos_++] = static_cast<std::uint8_t>(entry >> 16);
            return Step::kMore;
        }
        if (entry & kEnd) {
            bits_.drop_entry(entry);
            return Step::kBlockEnd;
        }
        const std::size_t length = bits_.take_value(entry);
        entry = bits_.resolve(dist_, bits_.look_up(dist_, kDistBits));
        if (entry & kInvalid) return Step::kFail;
        const std::size_t distance = bits_.take_value(entry);
        if (distance > pos_ || !make_room(length)) return Step::kFail;
        std::uint8_t* const out = base_ + pos_;
        const std::uint8_t* const from = out - distance;
        for (std::size_t i = 0; i < length; ++i)
            out[i] = from[i];
        pos_ += length;
        return Step::kMore;
    }

    const std::uint8_t* const begin_;
    const std::uint8_t* in_;
    const std::uint8_t* const end_;
    BitBuffer bits_;
    std::size_t phantom_ = 0;

    InflateOutput& output_;
    std::uint8_t* base_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t pos_ = 0;
    bool growth_refused_ = false;

    const FastLoop fast_loop_;
    bool fixed_loaded_ = false;
    std::uint32_t litlen_[kLitlenEntries];
    std::uint32_t dist_[kDistEntries];
    std::uint32_t precode_[kPrecodeEntries];
};

Step Decoder::fast_loop_body() {
    if (end_ - in_ < kWordBytes || capacity_ - pos_ < kFastOutput) return Step::kMore;
    const std::uint8_t* in = in_;
    BitBuffer bits = bits_;
    bits.refill(in);
    in_ = in;
    bits_ = bits;
    if (end_ - in < kFastInput) return Step::kMore;
    const std::uint8_t* const in_limit = end_ - kFastInput;
    std::uint8_t* const base = base_;
    std::uint8_t* out = base + pos_;
    std::uint8_t* const out_limit = base + (capacity_ - kFastOutput);
    const std::uint32_t* const litlen = litlen_;
    const std::uint32_t* const dist = dist_;
    Step step = Step::kMore;

    // Each pass starts with at least kRefillBits in hand and the entry of the next code looked up
    // (not yet resolved through a sub-table).
    std::uint32_t entry = bits.look_up(litlen, kLitlenBits);
    do {
        if (entry & kLiteral) {
            bits.drop_entry(entry);
            *out++ = static_cast<std::uint8_t>(entry >> 16);
            entry = bits.look_up(litlen, kLitlenBits);
            if (entry & kLiteral) {
                bits.drop_entry(entry);
                *out++ = static_cast<std::uint8_t>(entry >> 16);
                entry = bits.look_up(litlen, kLitlenBits);
                if (entry & kLiteral) {
                    bits.drop_entry(entry);
                    *out++ = static_cast<std::uint8_t>(entry >> 16);
                    entry = bits.look_up(litlen, kLitlenBits);
                    bits.refill(in);
                    continue;
                }
            }
        }
        if (entry & (kSubtable | kEnd | kInvalid)) [[unlikely]] {
            if (entry & kSubtable) {
                entry = bits.resolve(litlen, entry);
                if (entry & kLiteral) {
                    bits.drop_entry(entry);
                    *out++ = static_cast<std::uint8_t>(entry >> 16);
                    entry = bits.look_up(litlen, kLitlenBits);
                    bits.refill(in);
                    continue;
                }
            }
            if (entry & (kEnd | kInvalid)) {
                step = entry & kInvalid ? Step::kFail : Step::kBlockEnd;
                bits.drop_entry(entry);
                break;
            }
        }
        const std::size_t length = bits.take_value(entry);
        entry = bits.look_up(dist, kDistBits);
        if (bits.held() < kDistRefillBelow) bits.refill(in);
        entry = bits.resolve(dist, entry);
        const std::size_t distance = bits.take_value(entry);
        if ((entry & kInvalid) || distance > static_cast<std::size_t>(out - base)) [[unlikely]] {
            step = Step::kFail;
            break;
        }
        // The next code's entry is fetched now, so that its load overlaps the refill and the copy.
        entry = bits.look_up(litlen, kLitlenBits);
        bits.refill(in);
        out = match_copy(out, distance, length);
    } while (in <= in_limit && out <= out_limit);

    in_ = in;
    bits_ = bits;
    pos_ = static_cast<std::size_t>(out - base);
    return step;
}

Step fast_loop_portable(Decoder& decoder) {
    return decoder.fast_loop_body();
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLON_INFLATE_BMI2 1
// The same loop where the processor has BMI1 and BMI2 (every one with BMI2 has both): shifts by a
// register without flags, and masks of a variable number of bits in one instruction.
[[gnu::target("bmi,bmi2")]] Step fast_loop_bmi2(Decoder& decoder) {
    return decoder.fast_loop_body();
}
#endif

std::optional<std::size_t> inflate_with(std::span<const std::uint8_t> stream, InflateOutput& out, FastLoop loop) {
    // An empty input cannot hold a final block, and a zero-sized buffer could never double.
    if (stream.empty() || stream.size() > SIZE_MAX / 2) return std::nullopt;
    Decoder decoder(stream, out, loop);
    return decoder.run();
}

std::optional<std::size_t> inflate_portable(std::span<const std::uint8_t> stream, InflateOutput& out) {
    return inflate_with(stream, out, fast_loop_portable);
}

#if QUILLON_INFLATE_BMI2
std::optional<std::size_t> inflate_bmi2(std::span<const std::uint8_t> stream, InflateOutput& out) {
    return inflate_with(stream, out, fast_loop_bmi2);
}
#endif

detail::InflateRaw select_inflate() {
#if QUILLON_INFLATE_BMI2
    // May run before the runtime's own constructors have read the processor's features.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) return inflate_bmi2;
#endif
    return inflate_portable;
}

// Chosen once per process: the fastest decoder this processor runs.
detail::InflateRaw fastest_inflate() {
    static const detail::InflateRaw chosen = select_inflate();
    return chosen;
}

}  // namespace

std::optional<std::size_t> inflate_raw(std::span<const std::uint8_t> stream, InflateOutput& out) {
    return fastest_inflate()(stream, out);
}

std::vector<detail::InflateImplementation> detail::inflate_implementations() {
    std::vector<InflateImplementation> implementations = {{"portable", inflate_portable}};
#if QUILLON_INFLATE_BMI2
    if (fastest_inflate() == inflate_bmi2) implementations.push_back({"bmi2", inflate_bmi2});
#endif
    return implementations;
}

}  // namespace quillon
