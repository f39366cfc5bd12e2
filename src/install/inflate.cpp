#include "install/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>

#include <mutex>
#define QUILLON_RESERVED_OUTPUT 1
#endif

namespace quillon {

namespace {

// Negative window bits select a bare DEFLATE stream: no header, no trailer, no checksum.
constexpr int kRawDeflateWindowBits = -15;

// zlib counts in 32-bit units; larger spans are fed to it in pieces.
uInt piece(std::size_t remaining) {
    return static_cast<uInt>(std::min<std::size_t>(remaining, UINT_MAX));
}

class Inflater {
public:
    Inflater() { ready_ = inflateInit2(&stream_, kRawDeflateWindowBits) == Z_OK; }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    bool ready() const { return ready_; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

std::optional<std::size_t> inflate_raw(std::span<const std::uint8_t> stream, InflateOutput& out) {
    // An empty input cannot hold a final block, and a zero-sized buffer could never double.
    if (stream.empty() || stream.size() > SIZE_MAX / 2) return std::nullopt;
    Inflater inflater;
    if (!inflater.ready()) return std::nullopt;
    z_stream& z = inflater.stream();

    std::size_t capacity = stream.size() * 2;
    std::uint8_t* base = out.grow(capacity);
    std::size_t in_done = 0;
    std::size_t out_done = 0;
    for (;;) {
        if (!base) return std::nullopt;
        if (out_done == capacity) {
            if (capacity > SIZE_MAX / 2) return std::nullopt;
            capacity *= 2;
            base = out.grow(capacity);
            continue;
        }
        z.next_in = const_cast<Bytef*>(stream.data() + in_done);
        z.avail_in = piece(stream.size() - in_done);
        z.next_out = base + out_done;
        z.avail_out = piece(capacity - out_done);
        const uInt in_offered = z.avail_in;
        const uInt out_offered = z.avail_out;
        // Each call may be the last: when the stream ends within this output, zlib decodes it
        // without copying into a window of its own. Running out of room is Z_BUF_ERROR, handled below.
        const int result = inflate(&z, Z_FINISH);
        in_done += in_offered - z.avail_in;
        out_done += out_offered - z.avail_out;

        if (result == Z_STREAM_END) return out_done;
        // Z_BUF_ERROR with room left means the input ran out before the final block ended.
        const bool needs_room = z.avail_out == 0 && (result == Z_OK || result == Z_BUF_ERROR);
        const bool made_progress = result == Z_OK;
        if (!needs_room && !made_progress) return std::nullopt;
    }
}

HeapBytes::HeapBytes(HeapBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      reserved_(std::exchange(other.reserved_, 0)),
      size_(std::exchange(other.size_, 0)) {}

HeapBytes& HeapBytes::operator=(HeapBytes&& other) noexcept {
    // What this held goes with `taken`.
    HeapBytes taken(std::move(other));
    std::swap(data_, taken.data_);
    std::swap(capacity_, taken.capacity_);
    std::swap(reserved_, taken.reserved_);
    std::swap(size_, taken.size_);
    return *this;
}

#ifdef QUILLON_RESERVED_OUTPUT

namespace {

// Untouched reserved pages cost nothing; this covers every file the setup program carries.
constexpr std::size_t kReservation = std::size_t{1} << 30;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t reservation_for(std::size_t capacity) {
    if (capacity > SIZE_MAX / 4) return 0;
    return std::max(kReservation, (capacity * 4 + kHugePage - 1) / kHugePage * kHugePage);
}

// The last reservation given back is kept for the next output, as the C heap keeps a freed block:
// its pages are already there, so decoding into it again costs no page faults.
struct Spare {
    std::mutex mutex;
    std::uint8_t* data = nullptr;
    std::size_t reserved = 0;
};

Spare& spare() {
    static Spare kept;
    return kept;
}

}  // namespace

HeapBytes::~HeapBytes() {
    if (!data_) return;
    Spare& kept = spare();
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        if (!kept.data) {
            kept.data = data_;
            kept.reserved = reserved_;
            return;
        }
    }
    munmap(data_, reserved_);
}

std::uint8_t* HeapBytes::grow(std::size_t capacity) {
    if (capacity <= capacity_) return data_;
    if (!data_) {
        Spare& kept = spare();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        data_ = std::exchange(kept.data, nullptr);
        reserved_ = std::exchange(kept.reserved, 0);
    }
    if (capacity > reserved_) {
        const std::size_t size = reservation_for(capacity);
        if (size == 0) return nullptr;
        // Growing a reservation moves its pages, never their contents.
        void* region =
            data_ ? mremap(data_, reserved_, size, MREMAP_MAYMOVE)
                  : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED) return nullptr;
        // A refusal only costs speed: each 4 KiB page is then a fault of its own.
        madvise(region, size, MADV_HUGEPAGE);
        data_ = static_cast<std::uint8_t*>(region);
        reserved_ = size;
    }
    capacity_ = capacity;
    return data_;
}

#else

HeapBytes::~HeapBytes() {
    std::free(data_);
}

std::uint8_t* HeapBytes::grow(std::size_t capacity) {
    if (capacity <= capacity_) return data_;
    // realloc leaves new bytes as they are and moves large blocks by remapping their pages.
    void* grown = std::realloc(data_, capacity);
    if (!grown) return nullptr;
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
    return data_;
}

#endif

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
