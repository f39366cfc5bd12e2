// The text of updates.log: one line per record.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::uint64_t kLogSizeLimit = 262144;

// "{seconds} build {build}: {text}\n"
std::string format_log_line(std::uint64_t unix_seconds, std::string_view text);

}  // namespace quillon
