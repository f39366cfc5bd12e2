/*
 * Owns the decoder's byte buffer through realloc and free. grow only enlarges it, a move hands the
 * pointer over and leaves the source empty, and the destructor frees it. The one-argument
 * inflate_raw decodes into a fresh buffer and sets its size from the decoded count.
 */
#include "inflate/inflate.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace quillon {

HeapBytes::HeapBytes(HeapBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

HeapBytes& HeapBytes::operator=(HeapBytes&& other) noexcept {
    // What this held goes with `taken`.
    HeapBytes taken(std::move(other));
    std::swap(data_, taken.data_);
    std::swap(capacity_, taken.capacity_);
    std::swap(size_, taken.size_);
    return *this;
}

HeapBytes::~HeapBytes() {
    std::free(data_);
}

std::uint8_t* HeapBytes::grow(std::size_t capacity) {
    // A request no larger than the current capacity returns the current block unchanged, so the
    // buffer never shrinks.
    if (capacity <= capacity_) return data_;
    void* grown = std::realloc(data_, capacity);
    // When realloc fails the old block stays allocated and the fields are left unchanged, so data
    // already written stays valid.
    if (!grown) return nullptr;
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
    return data_;
}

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
