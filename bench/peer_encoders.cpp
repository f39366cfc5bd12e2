/*
 * Compresses a whole buffer into one raw DEFLATE stream with zlib or with libdeflate, at the level
 * given. Each function returns nothing when the library refuses the level or cannot finish the
 * stream.
 */
#include "peer_encoders.h"

#include <libdeflate.h>
#include <zlib.h>

namespace bench {

std::optional<Bytes> zlib_deflate_raw(const Bytes& data, int level) {
    z_stream z{};
    // Negative window bits: a bare DEFLATE stream.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    // deflateBound sizes the buffer for the worst case, so one Z_FINISH call can end the stream.
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    // The buffer is cut before the result is checked, and deflateEnd runs on both the success and
    // failure paths.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

std::optional<Bytes> libdeflate_deflate_raw(const Bytes& data, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor) return std::nullopt;
    Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
    const std::size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    // libdeflate returns 0 when the output does not fit the buffer.
    if (size == 0) return std::nullopt;
    out.resize(size);
    return out;
}

}  // namespace bench
