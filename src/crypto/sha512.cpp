#include "crypto/sha512.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLON_SHA512_X86 1
#include <immintrin.h>
#else
#define QUILLON_SHA512_X86 0
#endif

namespace quillon {
namespace {

using detail::Sha512Blocks;
using detail::Sha512Implementation;

constexpr std::array<std::uint64_t, 80> kRoundConstants = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

constexpr std::array<std::uint64_t, 8> kInitialState = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

inline std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

inline std::uint64_t big_sigma0(std::uint64_t x) {
    return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39);
}
inline std::uint64_t big_sigma1(std::uint64_t x) {
    return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41);
}
inline std::uint64_t small_sigma0(std::uint64_t x) {
    return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7);
}
inline std::uint64_t small_sigma1(std::uint64_t x) {
    return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6);
}

// One round with the working variables passed in rotated order, so that no values are
// shuffled between rounds; `kw` is the round constant plus the schedule word. Maj reuses
// b ^ c, which is the previous round's a ^ b.
[[gnu::always_inline]] inline void round(std::uint64_t a, std::uint64_t b, std::uint64_t& d, std::uint64_t e,
                                         std::uint64_t f, std::uint64_t g, std::uint64_t& h, std::uint64_t kw,
                                         std::uint64_t& b_xor_c) {
    const std::uint64_t t1 = (h + kw) + (((f ^ g) & e) ^ g) + big_sigma1(e);
    const std::uint64_t a_xor_b = a ^ b;
    const std::uint64_t t2 = big_sigma0(a) + ((a_xor_b & b_xor_c) ^ b);
    b_xor_c = a_xor_b;
    d += t1;
    h = t1 + t2;
}

// Eight rounds, after which the variables are back in their places.
[[gnu::always_inline]] inline void eight_rounds(std::uint64_t* v, const std::uint64_t* kw, std::uint64_t& b_xor_c) {
    std::uint64_t &a = v[0], &b = v[1], &c = v[2], &d = v[3], &e = v[4], &f = v[5], &g = v[6], &h = v[7];
    round(a, b, d, e, f, g, h, kw[0], b_xor_c);
    round(h, a, c, d, e, f, g, kw[1], b_xor_c);
    round(g, h, b, c, d, e, f, kw[2], b_xor_c);
    round(f, g, a, b, c, d, e, kw[3], b_xor_c);
    round(e, f, h, a, b, c, d, kw[4], b_xor_c);
    round(d, e, g, h, a, b, c, kw[5], b_xor_c);
    round(c, d, f, g, h, a, b, kw[6], b_xor_c);
    round(b, c, e, f, g, h, a, kw[7], b_xor_c);
}

// The schedule is kept as a 16-word window and extended between groups of rounds, which gives
// the processor independent work beside the rounds' long dependency chain.
void hash_blocks_portable(std::uint64_t* state, const std::uint8_t* blocks, std::size_t count) {
    for (; count > 0; --count, blocks += 128) {
        std::uint64_t w[16];
        std::uint64_t kw[8];
        std::uint64_t v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = state[i];
        std::uint64_t b_xor_c = v[1] ^ v[2];
#pragma GCC unroll 2
        for (int t = 0; t < 16; t += 8) {
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) {
                w[t + i] = load_be64(blocks + 8 * (t + i));
                kw[i] = w[t + i] + kRoundConstants[t + i];
            }
            eight_rounds(v, kw, b_xor_c);
        }
#pragma GCC unroll 8
        for (int t = 16; t < 80; t += 8) {
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) {
                const int j = (t + i) & 15;
                w[j] += small_sigma1(w[(j + 14) & 15]) + w[(j + 9) & 15] + small_sigma0(w[(j + 1) & 15]);
                kw[i] = w[j] + kRoundConstants[t + i];
            }
            eight_rounds(v, kw, b_xor_c);
        }
        for (int i = 0; i < 8; ++i)
            state[i] += v[i];
    }
}

#if QUILLON_SHA512_X86
// Two blocks at a time: their message schedules are made together, one block in each 128-bit
// lane of the AVX2 registers, while the scalar units run the rounds of the two blocks before
// them. The rounds read their words from memory, one load each, and are written out instruction
// by instruction with BMI2's non-destructive rotates: the compiler's own code for the same
// round, with more copies between registers, was a tenth to a fifth slower here.

constexpr int kRounds = 80;
constexpr int kWordsPerStep = 2;  // one 128-bit lane
constexpr int kScheduleSteps = kRounds / kWordsPerStep;
constexpr int kWindowSteps = 16 / kWordsPerStep;  // the steps a new one is made from; the block's own words
constexpr int kBlocksTogether = 2;                // the lanes of one AVX2 register
constexpr int kRoundsPerPass = 2 * kWindowSteps;  // rounds 16r to 16r + 15, beside one pass of the schedule
constexpr int kPasses = kRounds / kRoundsPerPass;
// A pair's words plus round constants, step by step: the first block's two words, then the
// second block's, as one AVX2 register holds them.
constexpr int kPairWords = kBlocksTogether * kRounds;
constexpr int kPassWords = kBlocksTogether * kRoundsPerPass;
static_assert(kScheduleSteps * kWordsPerStep == kRounds);
static_assert(kPasses * kWindowSteps == kScheduleSteps, "each pass of the rounds makes one window of the schedule");
static_assert(kPasses * kRoundsPerPass == kRounds);
static_assert(kPairWords == kScheduleSteps * kBlocksTogether * kWordsPerStep);

[[gnu::target("avx2,bmi2"), gnu::always_inline]] inline __m256i rotr_lanes(__m256i x, int n) {
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

// Words t and t + 1 from words t - 16 to t - 1, in both lanes.
[[gnu::target("avx2,bmi2"), gnu::always_inline]] inline __m256i schedule_pair(__m256i w16, __m256i w14, __m256i w8,
                                                                              __m256i w6, __m256i w2) {
    const __m256i w15 = _mm256_alignr_epi8(w14, w16, 8);
    const __m256i w7 = _mm256_alignr_epi8(w6, w8, 8);
    const __m256i s0 =
        _mm256_xor_si256(_mm256_xor_si256(rotr_lanes(w15, 1), rotr_lanes(w15, 8)), _mm256_srli_epi64(w15, 7));
    const __m256i s1 =
        _mm256_xor_si256(_mm256_xor_si256(rotr_lanes(w2, 19), rotr_lanes(w2, 61)), _mm256_srli_epi64(w2, 6));
    return _mm256_add_epi64(_mm256_add_epi64(w16, s0), _mm256_add_epi64(w7, s1));
}

// Step n's words of both blocks plus their round constants, into kw[4n .. 4n + 3].
[[gnu::target("avx2,bmi2"), gnu::always_inline]] inline void store_step(std::uint64_t* kw, int n, __m256i words) {
    const __m256i k =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[2 * n])));
    _mm256_store_si256(reinterpret_cast<__m256i*>(kw + kBlocksTogether * kWordsPerStep * n),
                       _mm256_add_epi64(words, k));
}

// Step i of a window of the schedule of a pair of blocks: in the first window, from the blocks
// themselves (`first` in the low lanes, `second` in the high ones; the same block twice when it
// is alone), in each other from the window before, which `window` holds, step n at
// window[n % 8].
[[gnu::target("avx2,bmi2"), gnu::always_inline]] inline void schedule_step(int pass, int i, const std::uint8_t* first,
                                                                           const std::uint8_t* second, __m256i* window,
                                                                           std::uint64_t* kw) {
    if (pass == 0) {
        const __m256i byte_swap = _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7,  //
                                                  8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * i));
        window[i] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), byte_swap);
    } else {
        window[i] = schedule_pair(window[i], window[(i + 1) % 8], window[(i + 4) % 8], window[(i + 5) % 8],
                                  window[(i + 7) % 8]);
    }
    store_step(kw, kWindowSteps * pass + i, window[i]);
}

// One round, as the portable one: Maj(a, b, c) = ((a ^ b) & (b ^ c)) ^ b is computed in place
// of the b ^ c that the round before left, while this round's a ^ b goes out for the next one.
// Six rotates, and no copies but the two that the two-operand instructions need.
[[gnu::target("bmi2"), gnu::always_inline]] inline void round_bmi2(std::uint64_t a, std::uint64_t b, std::uint64_t& d,
                                                                   std::uint64_t e, std::uint64_t f, std::uint64_t g,
                                                                   std::uint64_t& h, const std::uint64_t& kw,
                                                                   std::uint64_t& b_xor_c, std::uint64_t& a_xor_b) {
    std::uint64_t t0;
    std::uint64_t t1;
    asm("add %[kw], %[h]\n\t"
        // h += Ch(e, f, g)
        "mov %[f], %[t0]\n\t"
        "xor %[g], %[t0]\n\t"
        "and %[e], %[t0]\n\t"
        "xor %[g], %[t0]\n\t"
        "add %[t0], %[h]\n\t"
        // h += Sigma1(e), then d += h
        "rorx $14, %[e], %[t0]\n\t"
        "rorx $18, %[e], %[t1]\n\t"
        "xor %[t1], %[t0]\n\t"
        "rorx $41, %[e], %[t1]\n\t"
        "xor %[t1], %[t0]\n\t"
        "add %[t0], %[h]\n\t"
        "add %[h], %[d]\n\t"
        // h += Sigma0(a)
        "rorx $28, %[a], %[t0]\n\t"
        "rorx $34, %[a], %[t1]\n\t"
        "xor %[t1], %[t0]\n\t"
        "rorx $39, %[a], %[t1]\n\t"
        "xor %[t1], %[t0]\n\t"
        "add %[t0], %[h]\n\t"
        // h += Maj(a, b, c)
        "mov %[a], %[a_xor_b]\n\t"
        "xor %[b], %[a_xor_b]\n\t"
        "and %[a_xor_b], %[b_xor_c]\n\t"
        "xor %[b], %[b_xor_c]\n\t"
        "add %[b_xor_c], %[h]"
        : [d] "+r"(d), [h] "+r"(h), [b_xor_c] "+r"(b_xor_c), [a_xor_b] "=&r"(a_xor_b), [t0] "=&r"(t0), [t1] "=&r"(t1)
        : [a] "r"(a), [b] "r"(b), [e] "r"(e), [f] "r"(f), [g] "r"(g), [kw] "m"(kw)
        : "cc");
}

// Four rounds of one block of a pair, whose words sit two in every four (see store_step): the
// first half of eight when `second_half` is false, after which the variables have moved by four
// places, and the second half, after which they are back.
template <bool second_half>
[[gnu::target("bmi2"), gnu::always_inline]] inline void four_rounds_bmi2(std::uint64_t* v, const std::uint64_t* kw,
                                                                         std::uint64_t& b_xor_c) {
    std::uint64_t &a = v[0], &b = v[1], &c = v[2], &d = v[3], &e = v[4], &f = v[5], &g = v[6], &h = v[7];
    std::uint64_t x;  // the other of the two carried xors
    if constexpr (!second_half) {
        round_bmi2(a, b, d, e, f, g, h, kw[0], b_xor_c, x);
        round_bmi2(h, a, c, d, e, f, g, kw[1], x, b_xor_c);
        round_bmi2(g, h, b, c, d, e, f, kw[4], b_xor_c, x);
        round_bmi2(f, g, a, b, c, d, e, kw[5], x, b_xor_c);
    } else {
        round_bmi2(e, f, h, a, b, c, d, kw[0], b_xor_c, x);
        round_bmi2(d, e, g, h, a, b, c, kw[1], x, b_xor_c);
        round_bmi2(c, d, f, g, h, a, b, kw[4], b_xor_c, x);
        round_bmi2(b, c, e, f, g, h, a, kw[5], x, b_xor_c);
    }
}

// The rounds of one block of a pair; when `next_first` is given, the next pair's schedule is
// made beside them, a window beside each pass of sixteen rounds. The passes are a loop, not
// unrolled: the whole block's code would not stay in the processor's cache of decoded
// instructions, and decoding it again each time cost more than the loop.
[[gnu::target("avx2,bmi2"), gnu::always_inline]] inline void rounds_of_pair_block(std::uint64_t* state,
                                                                                  const std::uint64_t* kw,
                                                                                  const std::uint8_t* next_first,
                                                                                  const std::uint8_t* next_second,
                                                                                  std::uint64_t* next_kw) {
    std::uint64_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = state[i];
    std::uint64_t b_xor_c = v[1] ^ v[2];
    __m256i window[kWindowSteps];
#pragma GCC unroll 1
    for (int pass = 0; pass < kPasses; ++pass) {
        // Two steps of the schedule beside every four rounds.
#pragma GCC unroll 4
        for (int quarter = 0; quarter < 4; ++quarter) {
            if (next_first != nullptr) {
                schedule_step(pass, 2 * quarter, next_first, next_second, window, next_kw);
                schedule_step(pass, 2 * quarter + 1, next_first, next_second, window, next_kw);
            }
            const std::uint64_t* quarter_kw = kw + kPassWords * pass + 8 * quarter;
            if (quarter % 2 == 0) {
                four_rounds_bmi2<false>(v, quarter_kw, b_xor_c);
            } else {
                four_rounds_bmi2<true>(v, quarter_kw, b_xor_c);
            }
        }
    }
    for (int i = 0; i < 8; ++i)
        state[i] += v[i];
}

[[gnu::target("avx2,bmi2")]] void hash_blocks_x86(std::uint64_t* state, const std::uint8_t* blocks, std::size_t count) {
    if (count == 0) return;
    alignas(32) std::uint64_t kw[2][kPairWords];
    // The second block of the pair that starts at `first`; a lone last block is scheduled in
    // both lanes, so nothing past `count` blocks is ever read.
    auto second_of = [&](std::size_t first) { return blocks + 128 * (first + 1 < count ? first + 1 : first); };
    {
        __m256i window[kWindowSteps];
#pragma GCC unroll 1
        for (int pass = 0; pass < kPasses; ++pass) {
#pragma GCC unroll 8
            for (int i = 0; i < kWindowSteps; ++i)
                schedule_step(pass, i, blocks, second_of(0), window, kw[0]);
        }
    }
    for (std::size_t first = 0, pair = 0; first < count; first += kBlocksTogether, ++pair) {
        const std::uint64_t* this_kw = kw[pair % 2];
        std::uint64_t* next_kw = kw[(pair + 1) % 2];
        // After the last pair the next one is this one again: scheduled for nothing, but with no
        // branch among the rounds.
        const std::size_t next = first + kBlocksTogether < count ? first + kBlocksTogether : first;
        rounds_of_pair_block(state, this_kw, blocks + 128 * next, second_of(next), next_kw);
        if (first + 1 < count) rounds_of_pair_block(state, this_kw + kWordsPerStep, nullptr, nullptr, nullptr);
    }
}
#endif

Sha512Blocks select_blocks() {
#if QUILLON_SHA512_X86
    // May run before the runtime's own constructors have read the processor's features.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return hash_blocks_x86;
#endif
    return hash_blocks_portable;
}

// Chosen once per process: the fastest block function this processor runs.
Sha512Blocks fastest_blocks() {
    static const Sha512Blocks chosen = select_blocks();
    return chosen;
}

}  // namespace

std::vector<detail::Sha512Implementation> detail::sha512_implementations() {
    std::vector<Sha512Implementation> implementations = {{"portable", hash_blocks_portable}};
#if QUILLON_SHA512_X86
    if (fastest_blocks() == hash_blocks_x86) implementations.push_back({"x86-64 AVX2 BMI2", hash_blocks_x86});
#endif
    return implementations;
}

Sha512::Sha512() : Sha512(fastest_blocks()) {}

Sha512::Sha512(detail::Sha512Blocks blocks) : blocks_(blocks) {
    reset();
}

void Sha512::reset() {
    state_ = kInitialState;
    buffered_ = 0;
    total_bytes_ = 0;
}

void Sha512::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;  // its data() may be null, which memcpy must not see
    total_bytes_ += bytes.size();
    if (buffered_ > 0) {
        const std::size_t take = std::min(bytes.size(), buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, bytes.data(), take);
        buffered_ += take;
        bytes = bytes.subspan(take);
        if (buffered_ < buffer_.size()) return;
        blocks_(state_.data(), buffer_.data(), 1);
        buffered_ = 0;
    }
    const std::size_t whole = bytes.size() / 128;
    if (whole > 0) blocks_(state_.data(), bytes.data(), whole);
    bytes = bytes.subspan(whole * 128);
    if (!bytes.empty()) std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    buffered_ = bytes.size();
}

Sha512Digest Sha512::finish() {
    // The length field is 128 bits of bit count; byte counts fit in 64 bits, so the top 61
    // bits come only from the shift.
    const std::uint64_t bits_high = total_bytes_ >> 61;
    const std::uint64_t bits_low = total_bytes_ << 3;
    std::uint8_t tail[256] = {};
    std::memcpy(tail, buffer_.data(), buffered_);
    tail[buffered_] = 0x80;
    const std::size_t tail_size = buffered_ + 17 <= 128 ? 128 : 256;
    for (int i = 0; i < 8; ++i) {
        tail[tail_size - 16 + i] = static_cast<std::uint8_t>(bits_high >> (56 - 8 * i));
        tail[tail_size - 8 + i] = static_cast<std::uint8_t>(bits_low >> (56 - 8 * i));
    }
    blocks_(state_.data(), tail, tail_size / 128);

    Sha512Digest digest;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j)
            digest[8 * i + j] = static_cast<std::uint8_t>(state_[i] >> (56 - 8 * j));
    }
    reset();
    return digest;
}

Sha512Digest sha512(std::span<const std::uint8_t> bytes) {
    Sha512 hash;
    hash.update(bytes);
    return hash.finish();
}

}  // namespace quillon
