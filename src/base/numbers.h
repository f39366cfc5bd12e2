// Numbers written as text: the feed's build and length, a download's file name, the output of
// "--print-build". All of them follow one rule: an optional single "+", then one or more ASCII
// digits and nothing else, the value fitting the type; leading zeros are fine.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon {

std::optional<std::uint32_t> parse_build_number(std::string_view text);
std::optional<std::uint64_t> parse_length(std::string_view text);

}  // namespace quillon
