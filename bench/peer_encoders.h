// The peers' encoders as the benchmark programs use them: one bare DEFLATE stream (no zlib or
// gzip wrapper, as the payload rows are) of a whole buffer, at a given level.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> zlib_deflate_raw(const Bytes& data, int level);
std::optional<Bytes> libdeflate_deflate_raw(const Bytes& data, int level);

}  // namespace bench
