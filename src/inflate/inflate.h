// Raw DEFLATE (RFC 1951) decoding: the format of the setup program's carried files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillon {

// Memory that inflate_raw decodes into. Each platform backs it with what grows cheapest there.
class InflateOutput {
public:
    // Makes at least `capacity` bytes usable, the earlier contents kept, and returns their start
    // (which may move); nothing when the memory cannot grow that far, the earlier memory then left
    // as it was (the decoder may go on filling it).
    virtual std::uint8_t* grow(std::size_t capacity) = 0;

protected:
    ~InflateOutput() = default;
};

// Decodes one complete raw DEFLATE stream (no zlib or gzip framing) into `out` and returns the
// decoded length. Nothing when the data is malformed, ends before the final block does, or `out`
// cannot grow. Bytes after the final block are not looked at. The output has no size limit: it
// starts at twice the stream's size and doubles whenever it is full, or earlier, when less room is
// left than the decoder's fast loop needs and the stream goes on (if that early growth is refused,
// the output is filled to its end first).
std::optional<std::size_t> inflate_raw(std::span<const std::uint8_t> stream, InflateOutput& out);

// A heap block grown with realloc, which leaves new bytes as they are and moves a large block by
// remapping its pages: the plain output of the tests and the build tools. The setup program
// decodes into its own reservation (reserved_bytes_win.h).
class HeapBytes final : public InflateOutput {
public:
    using const_iterator = const std::uint8_t*;
    using iterator = const_iterator;

    HeapBytes() = default;
    HeapBytes(HeapBytes&& other) noexcept;
    HeapBytes& operator=(HeapBytes&& other) noexcept;
    ~HeapBytes();

    std::uint8_t* grow(std::size_t capacity) override;
    // The decoded length, once known; the bytes beyond it are not part of the contents.
    void set_size(std::size_t size) { size_ = size; }

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

    friend bool operator==(const HeapBytes& a, std::span<const std::uint8_t> b);

private:
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// inflate_raw into heap memory.
std::optional<HeapBytes> inflate_raw(std::span<const std::uint8_t> stream);

namespace detail {

using InflateRaw = std::optional<std::size_t> (*)(std::span<const std::uint8_t> stream, InflateOutput& out);

struct InflateImplementation {
    std::string_view name;
    InflateRaw inflate;
};

// Every build of the decoder this processor can run, the portable one first and the one
// inflate_raw uses last; tests hold them against each other.
std::vector<InflateImplementation> inflate_implementations();

}  // namespace detail

}  // namespace quillon
