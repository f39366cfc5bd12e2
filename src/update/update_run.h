// The update run's decisions that need no system: where it fetches from, what curl is told,
// how the downloaded program's answer is read and what the run writes to the log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/feed.h"

namespace quillon {

// Log texts that take no value.
inline constexpr std::string_view kFeedUnreadableLog = "couldn't read the update feed";
inline constexpr std::string_view kNoUsableItemLog = "the update feed has no usable item";
inline constexpr std::string_view kDeviceStayedLog = "a device stayed connected; trying again later";

// Why a download failed, for the "download failed: {}" line, where the system gives no text.
inline constexpr std::string_view kCurlFailedReason = "the download failed";
inline constexpr std::string_view kNotSignedReason = "the download isn't signed by Quillon Host's update key";

// "https://{host}/download/windows/appcast.xml" and "https://{host}/download/".
std::string feed_address();
std::string download_prefix();

// A download is taken only from the vendor's download path: a byte-for-byte, case-sensitive
// prefix test, so "HTTPS://" or a missing final "/" does not pass.
bool download_allowed(std::string_view url, std::string_view prefix);

// A feed is a few kilobytes; a server sending more than this is broken or hostile, and is not
// allowed to make the run hold it all.
inline constexpr std::size_t kFeedSizeLimit = 16 * 1024 * 1024;

// What follows curl's fixed options for the feed and for a download. A download may be no
// larger than the item says.
std::vector<std::string> feed_curl_arguments();
std::vector<std::string> download_curl_arguments(std::string_view partial_path, std::string_view url,
                                                 std::uint64_t length);

// The build that "--print-build" printed: white space around it is dropped, anything else
// than a build number gives nothing.
std::optional<std::uint32_t> read_printed_build(std::string_view output);

std::string ignoring_log_line(std::string_view url);
std::string available_log_line(const AppcastItem& item);
std::string download_failed_log_line(std::string_view reason);
// The printed build is shown as "Some(7)" or "None".
std::string build_mismatch_log_line(std::optional<std::uint32_t> printed, std::uint32_t expected);
std::string installing_log_line(const AppcastItem& item);
std::string start_failed_log_line(std::string_view description);

}  // namespace quillon
