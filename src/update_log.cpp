/*
 * Builds one updates.log line from the given seconds, the compiled build number, the text and a
 * closing newline.
 */
#include "update_log.h"

#include "build_config.h"

namespace quillon {

std::string format_log_line(std::uint64_t unix_seconds, std::string_view text) {
    std::string line = std::to_string(unix_seconds) + " build " + std::to_string(kBuildNumber) + ": ";
    line += text;
    line += '\n';
    return line;
}

}  // namespace quillon
