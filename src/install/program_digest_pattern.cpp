// Apart from program_digest.cpp: searching needs the pattern as data, a second copy that only
// the build tool and the tests may hold. A program linking it would have the pattern twice and
// could not be stamped.
#include <algorithm>

#include "install/program_digest.h"

namespace quillon {

std::optional<std::uint64_t> find_slot_pattern(std::span<const std::uint8_t> file) {
    const auto& pattern = kProgramDigestPattern;
    const auto first = std::search(file.begin(), file.end(), pattern.begin(), pattern.end());
    if (first == file.end()) return std::nullopt;
    if (std::search(first + 1, file.end(), pattern.begin(), pattern.end()) != file.end()) return std::nullopt;
    return static_cast<std::uint64_t>(first - file.begin());
}

}  // namespace quillon
