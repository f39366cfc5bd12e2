// Decoder input and output in heap blocks of exactly their size, so that the sanitizers report a
// read or a write one byte beyond the end.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "inflate/inflate.h"

namespace quillon::testing_support {

// A copy of some bytes in a block of exactly their size.
class ExactBytes {
public:
    explicit ExactBytes(std::span<const std::uint8_t> bytes)
        : data_(std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size())), size_(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_;
};

// Output that moves into a new block of exactly the capacity asked for at every growth and frees
// the old one, so that a write past the end or through a stale start is caught (by the sanitizers
// and by the contents); it records the capacities asked for. It can be told to refuse growing past
// a size, and then keeps the block it has.
class ExactOutput final : public InflateOutput {
public:
    explicit ExactOutput(std::size_t limit = SIZE_MAX) : limit_(limit) {}
    std::uint8_t* grow(std::size_t capacity) override {
        requests_.push_back(capacity);
        if (capacity > limit_) return nullptr;
        auto moved = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        std::copy(data_.get(), data_.get() + std::min(size_, capacity), moved.get());
        data_ = std::move(moved);
        size_ = capacity;
        return data_.get();
    }
    const std::uint8_t* data() const { return data_.get(); }
    std::vector<std::uint8_t> first(std::size_t n) const { return {data_.get(), data_.get() + n}; }
    const std::vector<std::size_t>& requests() const { return requests_; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::vector<std::size_t> requests_;
    std::size_t limit_;
};

}  // namespace quillon::testing_support
