/*
 * On Windows, run_curl ignores its arguments and always returns an empty optional.
 */
#include "curl.h"

namespace quillon {

std::optional<std::vector<std::uint8_t>> run_curl(std::span<const std::string>) {
    return std::nullopt;
}

}  // namespace quillon
