// SHA-512 (FIPS 180-4), streaming, for the signature check over a whole downloaded file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quillon {

using Sha512Digest = std::array<std::uint8_t, 64>;

namespace detail {

// Hashes `count` whole 128-byte blocks into `state`.
using Sha512Blocks = void (*)(std::uint64_t* state, const std::uint8_t* blocks, std::size_t count);

}  // namespace detail

class Sha512 {
public:
    // Hashes with the fastest block function this processor runs.
    Sha512();
    // Hashes with the given one, so that tests can hold each against a reference.
    explicit Sha512(detail::Sha512Blocks blocks);
    void update(std::span<const std::uint8_t> bytes);
    // Pads and returns the digest; the object starts over afterwards.
    Sha512Digest finish();

private:
    void reset();

    detail::Sha512Blocks blocks_;
    std::array<std::uint64_t, 8> state_;
    std::array<std::uint8_t, 128> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t total_bytes_ = 0;
};

Sha512Digest sha512(std::span<const std::uint8_t> bytes);

namespace detail {

struct Sha512Implementation {
    std::string_view name;
    Sha512Blocks blocks;
};

// Every block function this build and this processor can run, the portable one first and
// the one Sha512 uses last; tests hold them against each other.
std::vector<Sha512Implementation> sha512_implementations();

}  // namespace detail
}  // namespace quillon
