// Ed25519 signature verification (pure Ed25519, no context, no pre-hash) with the acceptance
// rule the vendor's signing tools are checked against: S must be below the group order, the
// key must decode to a curve point, and [S]B - [k]A must encode to exactly the bytes of R.
// Small-order keys and R values are not refused on their own, and R is never decoded.
// Only public data passes through here, so the arithmetic is variable-time.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quillon {

// A public key that decodes to a point of the curve, kept with its original bytes, which
// go into the hash unchanged.
struct Ed25519Key {
    std::array<std::uint8_t, 32> bytes;
    // The point A in extended coordinates X, Y, Z, T, five 51-bit limbs each.
    std::array<std::uint64_t, 20> point;
};

// Nothing when no x satisfies the curve equation for the y in the low 255 bits (read modulo
// p, so non-canonical y is accepted); x = 0 with the sign bit set is accepted as x = 0.
std::optional<Ed25519Key> decode_ed25519_key(std::span<const std::uint8_t, 32> bytes);

bool verify_ed25519(const Ed25519Key& key, std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message);

// Both steps at once: false also when the key is no point.
bool verify_ed25519(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message);

}  // namespace quillon
