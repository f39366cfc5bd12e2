#include "update_log.h"

#include "build_config.h"

namespace quillon {

std::string format_log_line(std::uint64_t unix_seconds, std::string_view text) {
    std::string line = std::to_string(unix_seconds) + " build " + std::to_string(kBuildNumber) + ": ";
    line += text;
    line += '\n';
    return line;
}

std::uint64_t unix_seconds_from_filetime(std::uint64_t filetime) {
    constexpr std::uint64_t kEpoch = 116444736000000000ull;
    return filetime < kEpoch ? 0 : (filetime - kEpoch) / 10000000ull;
}

}  // namespace quillon
