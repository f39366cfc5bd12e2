/*
 * Parses unsigned decimal text with one digit loop shared by both parsers, each passing the
 * largest value its type may hold; any bad character, empty text or overflow gives nothing, never
 * a partial value.
 */
#include "base/numbers.h"

#include <limits>

namespace quillon {
namespace {

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t largest) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying, so nothing wraps: with the 32-bit limit 4294967295, value
        // 429496729 and digit 6, (4294967295 - 6) / 10 is 429496728, below the value, so it
        // refuses; digit 5 passes and gives 4294967295.
        if (value > (largest - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> parse_build_number(std::string_view text) {
    const auto value = parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint64_t> parse_length(std::string_view text) {
    return parse_unsigned(text, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace quillon
