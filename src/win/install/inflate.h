// Raw DEFLATE (RFC 1951) decoding: the format of the setup program's carried files.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon {

// Decodes one complete raw DEFLATE stream (no zlib or gzip framing) into memory. Nothing when
// the data is malformed or ends before the final block does; bytes after the final block are
// not looked at. The output has no size limit.
std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> stream);

}  // namespace quillon
