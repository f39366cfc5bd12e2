// Only the build's tools search for the pattern: searching needs it as data, a second copy, and
// a program holding it twice could not be stamped.
#include "slot_pattern.h"

#include <algorithm>

#include "program_digest/program_digest.h"

namespace quillon {

std::optional<std::uint64_t> find_slot_pattern(std::span<const std::uint8_t> file) {
    const auto& pattern = kProgramDigestPattern;
    const auto first = std::search(file.begin(), file.end(), pattern.begin(), pattern.end());
    if (first == file.end()) return std::nullopt;
    if (std::search(first + 1, file.end(), pattern.begin(), pattern.end()) != file.end()) return std::nullopt;
    return static_cast<std::uint64_t>(first - file.begin());
}

}  // namespace quillon
