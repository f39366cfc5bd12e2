// zlib's raw inflate as the oracle that inflate_raw is compared with, by the reference tests and
// the fuzz target.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon::testing_support {

// What zlib decodes from `stream` (window bits -15: no header, no trailer), or nothing when zlib
// refuses it or it ends before its final block. The output grows without limit, as ours does.
inline std::optional<std::vector<std::uint8_t>> inflate_with_zlib(std::span<const std::uint8_t> stream) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    std::vector<std::uint8_t> out(std::max<std::size_t>(64, stream.size() * 2));
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    std::optional<std::vector<std::uint8_t>> result;
    for (;;) {
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        const int status = inflate(&z, Z_FINISH);
        if (status == Z_STREAM_END) {
            out.resize(z.total_out);
            result = std::move(out);
            break;
        }
        // Anything but a full output means an error or input that ran out.
        if ((status != Z_OK && status != Z_BUF_ERROR) || z.avail_out != 0) break;
        out.resize(out.size() * 2);
    }
    inflateEnd(&z);
    return result;
}

}  // namespace quillon::testing_support
