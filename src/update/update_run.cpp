/*
 * Holds the update run's fixed addresses, curl arguments and log texts, all built from constants
 * and the feed item without touching the system. The feed and download addresses both derive from
 * kDownloadHost, so download_allowed with download_prefix accepts only URLs under that host's
 * download path.
 */
#include "update/update_run.h"

#include "base/numbers.h"
#include "base/text.h"
#include "product/product.h"

namespace quillon {
namespace {

// Limits in seconds, kept as text because they go straight into curl's --max-time argument.
constexpr std::string_view kFeedTimeLimit = "60";
constexpr std::string_view kDownloadTimeLimit = "1800";

std::string version_and_build(const AppcastItem& item) {
    // For version "2.1" and build 42 this gives "2.1 (42)".
    return item.version + " (" + std::to_string(item.build) + ")";
}

}  // namespace

std::string feed_address() {
    return "https://" + std::string(kDownloadHost) + "/download/windows/appcast.xml";
}

std::string download_prefix() {
    return "https://" + std::string(kDownloadHost) + "/download/";
}

bool download_allowed(std::string_view url, std::string_view prefix) {
    return url.starts_with(prefix);
}

std::vector<std::string> feed_curl_arguments() {
    return {"--max-time", std::string(kFeedTimeLimit), "--max-filesize", std::to_string(kFeedSizeLimit),
            feed_address()};
}

std::vector<std::string> download_curl_arguments(std::string_view partial_path, std::string_view url,
                                                 std::uint64_t length) {
    // curl reads a limit of 0 as none.
    const std::uint64_t limit = length == 0 ? 1 : length;
    // For an item length of 0 the limit is 1, so the download still has a bound.
    return {"--max-time", std::string(kDownloadTimeLimit), "--max-filesize", std::to_string(limit),
            "--output",   std::string(partial_path),       std::string(url)};
}

std::optional<std::uint32_t> read_printed_build(std::string_view output) {
    // Sanitized first so that trimming and parsing see valid UTF-8; " 42\r\n" gives 42, while "42
    // extra" gives nothing.
    const std::string text = sanitize_utf8(output);
    return parse_build_number(trim_white_space(text));
}

std::string ignoring_log_line(std::string_view url) {
    return "ignoring an update from " + std::string(url);
}

std::string available_log_line(const AppcastItem& item) {
    return "version " + version_and_build(item) + " is available";
}

std::string download_failed_log_line(std::string_view reason) {
    return "download failed: " + std::string(reason);
}

std::string build_mismatch_log_line(std::optional<std::uint32_t> printed, std::uint32_t expected) {
    const std::string shown = printed ? "Some(" + std::to_string(*printed) + ")" : "None";
    return "the downloaded setup says build " + shown + ", not " + std::to_string(expected);
}

std::string installing_log_line(const AppcastItem& item) {
    return "installing version " + version_and_build(item);
}

std::string start_failed_log_line(std::string_view description) {
    return "couldn't start the new setup: " + std::string(description);
}

}  // namespace quillon
