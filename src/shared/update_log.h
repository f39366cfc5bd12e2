// The text of updates.log: one line per record.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::uint64_t kLogSizeLimit = 262144;

// "{seconds} build {build}: {text}\n", with the text's control characters escaped, so that a
// record is always one line whatever a feed put into it.
std::string format_log_line(std::uint64_t unix_seconds, std::string_view text);

// Control characters (C0, DEL, C1) and the Unicode line and paragraph separators as escapes
// ("\n", "\r", "\t", "\u001b", "\u2028"); all other text as it is.
std::string escape_control_characters(std::string_view text);

}  // namespace quillon
