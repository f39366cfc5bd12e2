// Decoder output for tests: memory that moves on every growth and frees the old block, so that a
// decoder still writing through a stale start is caught (by the sanitizers and by the contents).
// It records the sizes it was asked for and can be told to refuse growing past a size.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "inflate/inflate.h"

namespace quillon::testing_support {

class MovingOutput final : public InflateOutput {
public:
    explicit MovingOutput(std::size_t limit = SIZE_MAX) : limit_(limit) {}
    std::uint8_t* grow(std::size_t capacity) override {
        requests.push_back(capacity);
        if (capacity > limit_) return nullptr;
        auto moved = std::make_unique<std::uint8_t[]>(capacity);
        if (memory_) std::copy(memory_.get(), memory_.get() + size_, moved.get());
        memory_ = std::move(moved);
        size_ = capacity;
        return memory_.get();
    }
    const std::uint8_t* data() const { return memory_.get(); }
    std::vector<std::uint8_t> first(std::size_t n) const { return {memory_.get(), memory_.get() + n}; }
    std::vector<std::size_t> requests;

private:
    std::unique_ptr<std::uint8_t[]> memory_;
    std::size_t size_ = 0;
    std::size_t limit_;
};

}  // namespace quillon::testing_support
