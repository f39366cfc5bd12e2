#include "crypto/ed25519.h"

#include <cstring>

#include "crypto/sha512.h"

namespace quillon {
namespace {

__extension__ typedef unsigned __int128 u128;

// Field elements modulo p = 2^255 - 19 in five 51-bit limbs. Every operation leaves its limbs
// below 2^52, which keeps products inside 128 bits and lets subtraction add 4p first.
struct Fe {
    std::uint64_t v[5];
};

constexpr std::uint64_t kMask51 = (std::uint64_t{1} << 51) - 1;

constexpr Fe kZero = {{0, 0, 0, 0, 0}};
constexpr Fe kOne = {{1, 0, 0, 0, 0}};
// d = -121665 / 121666, and 2d, and a square root of -1.
constexpr Fe kD = {{0x34dca135978a3, 0x1a8283b156ebd, 0x5e7a26001c029, 0x739c663a03cbb, 0x52036cee2b6ff}};
constexpr Fe kD2 = {{0x69b9426b2f159, 0x35050762add7a, 0x3cf44c0038052, 0x6738cc7407977, 0x2406d9dc56dff}};
constexpr Fe kSqrtMinusOne = {{0x61b274a0ea0b0, 0xd5a5fc8f189d, 0x7ef5e9cbd0c60, 0x78595a6804c9e, 0x2b8324804fc1d}};

Fe carry(Fe f) {
    for (int i = 0; i < 4; ++i) {
        f.v[i + 1] += f.v[i] >> 51;
        f.v[i] &= kMask51;
    }
    f.v[0] += 19 * (f.v[4] >> 51);
    f.v[4] &= kMask51;
    return f;
}

Fe add(const Fe& a, const Fe& b) {
    Fe r;
    for (int i = 0; i < 5; ++i)
        r.v[i] = a.v[i] + b.v[i];
    return carry(r);
}

Fe sub(const Fe& a, const Fe& b) {
    // 4p in limbs, so that no limb goes below zero for inputs under 2^52.
    constexpr std::uint64_t kFourP0 = 4 * (kMask51 - 18);
    constexpr std::uint64_t kFourP = 4 * kMask51;
    Fe r;
    r.v[0] = a.v[0] + kFourP0 - b.v[0];
    for (int i = 1; i < 5; ++i)
        r.v[i] = a.v[i] + kFourP - b.v[i];
    return carry(r);
}

Fe negate(const Fe& a) {
    return sub(kZero, a);
}

Fe mul(const Fe& a, const Fe& b) {
    const std::uint64_t* x = a.v;
    const std::uint64_t* y = b.v;
    // Limb i times limb j lands at 2^(51(i+j)); past 2^255 it wraps around multiplied by 19.
    const std::uint64_t y1_19 = 19 * y[1], y2_19 = 19 * y[2], y3_19 = 19 * y[3], y4_19 = 19 * y[4];
    const u128 t0 =
        (u128)x[0] * y[0] + (u128)x[1] * y4_19 + (u128)x[2] * y3_19 + (u128)x[3] * y2_19 + (u128)x[4] * y1_19;
    const u128 t1 =
        (u128)x[0] * y[1] + (u128)x[1] * y[0] + (u128)x[2] * y4_19 + (u128)x[3] * y3_19 + (u128)x[4] * y2_19;
    const u128 t2 = (u128)x[0] * y[2] + (u128)x[1] * y[1] + (u128)x[2] * y[0] + (u128)x[3] * y4_19 + (u128)x[4] * y3_19;
    const u128 t3 = (u128)x[0] * y[3] + (u128)x[1] * y[2] + (u128)x[2] * y[1] + (u128)x[3] * y[0] + (u128)x[4] * y4_19;
    const u128 t4 = (u128)x[0] * y[4] + (u128)x[1] * y[3] + (u128)x[2] * y[2] + (u128)x[3] * y[1] + (u128)x[4] * y[0];
    Fe r;
    u128 c = t0;
    r.v[0] = (std::uint64_t)c & kMask51;
    c = t1 + (std::uint64_t)(c >> 51);
    r.v[1] = (std::uint64_t)c & kMask51;
    c = t2 + (std::uint64_t)(c >> 51);
    r.v[2] = (std::uint64_t)c & kMask51;
    c = t3 + (std::uint64_t)(c >> 51);
    r.v[3] = (std::uint64_t)c & kMask51;
    c = t4 + (std::uint64_t)(c >> 51);
    r.v[4] = (std::uint64_t)c & kMask51;
    r.v[0] += 19 * (std::uint64_t)(c >> 51);
    return carry(r);
}

Fe square(const Fe& a) {
    return mul(a, a);
}

Fe square_times(Fe a, int times) {
    for (int i = 0; i < times; ++i)
        a = square(a);
    return a;
}

// z^(2^250 - 1), the common stem of inversion and square root; `z11` receives z^11.
Fe pow_2_250_minus_1(const Fe& z, Fe& z11) {
    const Fe z2 = square(z);
    const Fe z9 = mul(square_times(z2, 2), z);
    z11 = mul(z9, z2);
    const Fe z_5 = mul(square(z11), z9);  // 2^5 - 1
    const Fe z_10 = mul(square_times(z_5, 5), z_5);
    const Fe z_20 = mul(square_times(z_10, 10), z_10);
    const Fe z_40 = mul(square_times(z_20, 20), z_20);
    const Fe z_50 = mul(square_times(z_40, 10), z_10);
    const Fe z_100 = mul(square_times(z_50, 50), z_50);
    const Fe z_200 = mul(square_times(z_100, 100), z_100);
    return mul(square_times(z_200, 50), z_50);
}

// z^(p - 2) = z^(2^255 - 21).
Fe invert(const Fe& z) {
    Fe z11;
    const Fe z_250 = pow_2_250_minus_1(z, z11);
    return mul(square_times(z_250, 5), z11);
}

// z^((p - 5) / 8) = z^(2^252 - 3).
Fe pow_p58(const Fe& z) {
    Fe z11;
    const Fe z_250 = pow_2_250_minus_1(z, z11);
    return mul(square_times(z_250, 2), z);
}

// The low 255 bits; values from p to 2^255 - 1 simply stand for themselves minus p.
Fe fe_from_bytes(const std::uint8_t* s) {
    std::uint64_t w[4];
    for (int i = 0; i < 4; ++i) {
        w[i] = 0;
        for (int j = 7; j >= 0; --j)
            w[i] = (w[i] << 8) | s[8 * i + j];
    }
    Fe f;
    f.v[0] = w[0] & kMask51;
    f.v[1] = ((w[0] >> 51) | (w[1] << 13)) & kMask51;
    f.v[2] = ((w[1] >> 38) | (w[2] << 26)) & kMask51;
    f.v[3] = ((w[2] >> 25) | (w[3] << 39)) & kMask51;
    f.v[4] = (w[3] >> 12) & kMask51;
    return f;
}

// The canonical encoding: fully reduced below p.
void fe_to_bytes(std::uint8_t* s, const Fe& f) {
    // Three passes leave every limb below 2^51, so the value is below 2^255.
    Fe t = carry(carry(carry(f)));
    // The value is at least p exactly when adding 19 carries out of bit 255.
    std::uint64_t q = (t.v[0] + 19) >> 51;
    for (int i = 1; i < 5; ++i)
        q = (t.v[i] + q) >> 51;
    t.v[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        t.v[i + 1] += t.v[i] >> 51;
        t.v[i] &= kMask51;
    }
    t.v[4] &= kMask51;
    const std::uint64_t w[4] = {
        t.v[0] | (t.v[1] << 51),
        (t.v[1] >> 13) | (t.v[2] << 38),
        (t.v[2] >> 26) | (t.v[3] << 25),
        (t.v[3] >> 39) | (t.v[4] << 12),
    };
    for (int i = 0; i < 32; ++i)
        s[i] = static_cast<std::uint8_t>(w[i / 8] >> (8 * (i % 8)));
}

bool is_zero(const Fe& f) {
    std::uint8_t s[32];
    fe_to_bytes(s, f);
    std::uint8_t any = 0;
    for (std::uint8_t b : s)
        any |= b;
    return any == 0;
}

bool is_odd(const Fe& f) {
    std::uint8_t s[32];
    fe_to_bytes(s, f);
    return (s[0] & 1) != 0;
}

// Points of -x^2 + y^2 = 1 + d x^2 y^2 in extended coordinates: x = X/Z, y = Y/Z, xy = T/Z.
struct Point {
    Fe x, y, z, t;
};

// A point prepared for repeated addition: Y + X, Y - X, 2Z, 2dT.
struct Cached {
    Fe y_plus_x, y_minus_x, z2, t2d;
};

constexpr Point kIdentity = {kZero, kOne, kOne, kZero};

Cached to_cached(const Point& p) {
    return {add(p.y, p.x), sub(p.y, p.x), add(p.z, p.z), mul(p.t, kD2)};
}

// The unified addition of Hisil, Wong, Carter and Dawson for a = -1: complete on this curve,
// so small-order and identity inputs need no special cases.
Point add(const Point& p, const Cached& q) {
    const Fe a = mul(sub(p.y, p.x), q.y_minus_x);
    const Fe b = mul(add(p.y, p.x), q.y_plus_x);
    const Fe c = mul(p.t, q.t2d);
    const Fe d = mul(p.z, q.z2);
    const Fe e = sub(b, a), f = sub(d, c), g = add(d, c), h = add(b, a);
    return {mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

// p - q, the same formula with q negated: (Y + X) and (Y - X) swap, 2dT changes sign.
Point subtract(const Point& p, const Cached& q) {
    const Fe a = mul(sub(p.y, p.x), q.y_plus_x);
    const Fe b = mul(add(p.y, p.x), q.y_minus_x);
    const Fe c = mul(p.t, q.t2d);
    const Fe d = mul(p.z, q.z2);
    const Fe e = sub(b, a), f = add(d, c), g = sub(d, c), h = add(b, a);
    return {mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

Point double_point(const Point& p) {
    const Fe a = square(p.x);
    const Fe b = square(p.y);
    const Fe c = add(square(p.z), square(p.z));
    const Fe h = add(a, b);
    const Fe e = sub(h, square(add(p.x, p.y)));
    const Fe g = sub(a, b);
    const Fe f = add(c, g);
    return {mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

Point negate(const Point& p) {
    return {negate(p.x), p.y, p.z, negate(p.t)};
}

void encode(std::uint8_t* s, const Point& p) {
    const Fe z_inverse = invert(p.z);
    fe_to_bytes(s, mul(p.y, z_inverse));
    s[31] |= static_cast<std::uint8_t>(is_odd(mul(p.x, z_inverse)) ? 0x80 : 0);
}

// x from y: x^2 = (y^2 - 1) / (d y^2 + 1), the root taken as in RFC 8032 section 5.1.3.
std::optional<Point> decode(const std::uint8_t* s) {
    const Fe y = fe_from_bytes(s);
    const bool x_odd = (s[31] & 0x80) != 0;
    const Fe y2 = square(y);
    const Fe u = sub(y2, kOne);
    const Fe v = add(mul(kD, y2), kOne);
    const Fe v3 = mul(square(v), v);
    const Fe v7 = mul(square(v3), v);
    Fe x = mul(mul(u, v3), pow_p58(mul(u, v7)));
    const Fe vx2 = mul(v, square(x));
    if (!is_zero(sub(vx2, u))) {
        if (!is_zero(add(vx2, u))) return std::nullopt;
        x = mul(x, kSqrtMinusOne);
    }
    // With x = 0 the sign bit cannot be honoured; such a key is taken as x = 0.
    if (is_odd(x) != x_odd) x = negate(x);
    return Point{x, y, kOne, mul(x, y)};
}

// Group order L = 2^252 + 27742317777372353535851937790883648493, little-endian words.
constexpr std::uint64_t kOrder[4] = {0x5812631a5cf5d3ed, 0x14def9dea2f79cd6, 0, 0x1000000000000000};

using Scalar = std::array<std::uint64_t, 4>;

bool at_least_order(const Scalar& s) {
    for (int i = 3; i >= 0; --i) {
        if (s[i] != kOrder[i]) return s[i] > kOrder[i];
    }
    return true;
}

void subtract_order(Scalar& s) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t o = kOrder[i] + borrow;
        const std::uint64_t next_borrow = (s[i] < o || (borrow && o == 0)) ? 1 : 0;
        s[i] -= o;
        borrow = next_borrow;
    }
}

Scalar load_scalar(const std::uint8_t* s) {
    Scalar r{};
    for (int i = 0; i < 32; ++i)
        r[i / 8] |= std::uint64_t{s[i]} << (8 * (i % 8));
    return r;
}

// A 512-bit little-endian number modulo L, one bit at a time from the top: the remainder
// stays below L < 2^253, so doubling it never overflows 256 bits.
Scalar reduce_512(const std::uint8_t* h) {
    Scalar r{};
    for (int bit = 511; bit >= 0; --bit) {
        r[3] = (r[3] << 1) | (r[2] >> 63);
        r[2] = (r[2] << 1) | (r[1] >> 63);
        r[1] = (r[1] << 1) | (r[0] >> 63);
        r[0] = (r[0] << 1) | ((h[bit / 8] >> (bit % 8)) & 1);
        if (at_least_order(r)) subtract_order(r);
    }
    return r;
}

constexpr int kWindow = 5;
constexpr int kTableSize = 1 << (kWindow - 2);  // odd multiples 1, 3, ..., 15
constexpr int kDigits = 256;

// Width-5 non-adjacent form: odd digits in [-15, 15] with at least four zeros after each,
// for scalars below 2^253.
std::array<std::int8_t, kDigits> to_naf(Scalar s) {
    std::array<std::int8_t, kDigits> digits{};
    for (int i = 0; i < kDigits; ++i) {
        if (s[0] & 1) {
            int digit = static_cast<int>(s[0] & ((1 << kWindow) - 1));
            if (digit >= (1 << (kWindow - 1))) digit -= 1 << kWindow;
            digits[i] = static_cast<std::int8_t>(digit);
            if (digit > 0) {
                s[0] -= static_cast<std::uint64_t>(digit);  // clears the low bits, no borrow
            } else {
                std::uint64_t carry_in = static_cast<std::uint64_t>(-digit);
                for (auto& word : s) {
                    word += carry_in;
                    carry_in = word < carry_in ? 1 : 0;
                }
            }
        }
        for (int j = 0; j < 3; ++j)
            s[j] = (s[j] >> 1) | (s[j + 1] << 63);
        s[3] >>= 1;
    }
    return digits;
}

std::array<Cached, kTableSize> odd_multiples(const Point& p) {
    std::array<Cached, kTableSize> table;
    const Cached twice = to_cached(double_point(p));
    Point multiple = p;
    table[0] = to_cached(multiple);
    for (int i = 1; i < kTableSize; ++i) {
        multiple = add(multiple, twice);
        table[i] = to_cached(multiple);
    }
    return table;
}

const std::array<Cached, kTableSize>& base_multiples() {
    static const std::array<Cached, kTableSize> table = [] {
        // The base point B: y = 4/5 and x even.
        std::uint8_t encoded[32];
        std::memset(encoded, 0x66, sizeof encoded);
        encoded[0] = 0x58;
        return odd_multiples(*decode(encoded));
    }();
    return table;
}

// [a]B + [b]P by one shared chain of doublings (Straus), variable-time.
Point double_scalar_multiply(const Scalar& a, const Scalar& b, const Point& p) {
    const auto& base_table = base_multiples();
    const auto point_table = odd_multiples(p);
    const auto a_digits = to_naf(a);
    const auto b_digits = to_naf(b);

    int top = kDigits - 1;
    while (top >= 0 && a_digits[top] == 0 && b_digits[top] == 0)
        --top;
    Point r = kIdentity;
    for (int i = top; i >= 0; --i) {
        r = double_point(r);
        if (a_digits[i] > 0) r = add(r, base_table[a_digits[i] / 2]);
        if (a_digits[i] < 0) r = subtract(r, base_table[-a_digits[i] / 2]);
        if (b_digits[i] > 0) r = add(r, point_table[b_digits[i] / 2]);
        if (b_digits[i] < 0) r = subtract(r, point_table[-b_digits[i] / 2]);
    }
    return r;
}

Point point_of(const Ed25519Key& key) {
    Point p;
    Fe* parts[4] = {&p.x, &p.y, &p.z, &p.t};
    for (int i = 0; i < 4; ++i)
        std::memcpy(parts[i]->v, key.point.data() + 5 * i, sizeof parts[i]->v);
    return p;
}

}  // namespace

std::optional<Ed25519Key> decode_ed25519_key(std::span<const std::uint8_t, 32> bytes) {
    const auto point = decode(bytes.data());
    if (!point) return std::nullopt;
    Ed25519Key key;
    std::memcpy(key.bytes.data(), bytes.data(), 32);
    const Fe* parts[4] = {&point->x, &point->y, &point->z, &point->t};
    for (int i = 0; i < 4; ++i)
        std::memcpy(key.point.data() + 5 * i, parts[i]->v, sizeof parts[i]->v);
    return key;
}

bool verify_ed25519(const Ed25519Key& key, std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message) {
    const std::uint8_t* r_bytes = signature.data();
    const Scalar s = load_scalar(signature.data() + 32);
    if (at_least_order(s)) return false;

    Sha512 hash;
    hash.update(signature.first<32>());
    hash.update(key.bytes);
    hash.update(message);
    const Scalar k = reduce_512(hash.finish().data());

    std::uint8_t check[32];
    encode(check, double_scalar_multiply(s, k, negate(point_of(key))));
    return std::memcmp(check, r_bytes, 32) == 0;
}

bool verify_ed25519(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message) {
    const auto decoded = decode_ed25519_key(key);
    return decoded && verify_ed25519(*decoded, signature, message);
}

}  // namespace quillon
