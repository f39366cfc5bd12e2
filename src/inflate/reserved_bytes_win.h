// The setup program's decoding memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "inflate/inflate.h"

namespace quillon {

// Decoding memory on address space reserved up front: growing commits more of it, so nothing
// decoded is copied and nothing is zero-filled twice. Past the reservation it moves once to a
// reservation four times the size asked for.
class ReservedBytes final : public InflateOutput {
public:
    static constexpr std::size_t kDefaultReservation = std::size_t{1} << 30;

    explicit ReservedBytes(std::size_t reservation = kDefaultReservation) : reservation_(reservation) {}
    ReservedBytes(const ReservedBytes&) = delete;
    ReservedBytes& operator=(const ReservedBytes&) = delete;
    ~ReservedBytes();

    std::uint8_t* grow(std::size_t capacity) override;
    const std::uint8_t* data() const { return base_; }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t reserved_ = 0;
    std::size_t committed_ = 0;
    std::size_t reservation_;
};

}  // namespace quillon
