// Base64 of the standard alphabet with "=" padding, decoded strictly: a text has exactly one
// accepted spelling, so a signature cannot be re-spelled past a comparison of texts.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Nothing when the text is not the canonical encoding of some bytes: wrong length, missing or
// extra padding, non-zero unused bits, or any character outside "A-Za-z0-9+/" (white space
// and the URL-safe "-" and "_" included). An empty text gives zero bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The canonical encoding, which decode_base64 reads back.
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace quillon
