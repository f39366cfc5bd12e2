#include "win/install/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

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

std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> stream) {
    // An empty input cannot hold a final block, and a zero-sized buffer could never double.
    if (stream.empty()) return std::nullopt;
    Inflater inflater;
    if (!inflater.ready()) return std::nullopt;
    z_stream& z = inflater.stream();

    std::vector<std::uint8_t> out(stream.size() * 2);
    std::size_t in_done = 0;
    std::size_t out_done = 0;
    for (;;) {
        if (out_done == out.size()) out.resize(out.size() * 2);
        z.next_in = const_cast<Bytef*>(stream.data() + in_done);
        z.avail_in = piece(stream.size() - in_done);
        z.next_out = out.data() + out_done;
        z.avail_out = piece(out.size() - out_done);
        const uInt in_offered = z.avail_in;
        const uInt out_offered = z.avail_out;
        const int result = inflate(&z, Z_NO_FLUSH);
        in_done += in_offered - z.avail_in;
        out_done += out_offered - z.avail_out;

        if (result == Z_STREAM_END) {
            out.resize(out_done);
            return out;
        }
        // Z_BUF_ERROR with room left means the input ran out before the final block ended.
        const bool needs_room = z.avail_out == 0 && (result == Z_OK || result == Z_BUF_ERROR);
        const bool made_progress = result == Z_OK;
        if (!needs_room && !made_progress) return std::nullopt;
    }
}

}  // namespace quillon
