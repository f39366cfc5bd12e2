// The text of status.json: where the latest update run stands, for Quillon Host to show.
// Writing the file is the Windows side's job; everything it writes is decided here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feed/feed.h"

namespace quillon {

inline constexpr std::string_view kStatusFileName = "status.json";

enum class UpdateState { checking, current, downloading, waiting, ready, installing, failed };

// The word written as the "state" member, unchanged.
std::string_view state_word(UpdateState state);

// Messages for the user; Quillon Host shows them as they are.
inline constexpr std::string_view kCheckFailedMessage =
    "Couldn't check for updates. Quillon Host tries again in a few hours.";
inline constexpr std::string_view kDownloadFailedMessage =
    "The update couldn't be downloaded. Quillon Host tries again in a few hours.";
inline constexpr std::string_view kCheckOutFailedMessage =
    "The update didn't check out. Quillon Host tries again in a few hours.";
inline constexpr std::string_view kInstallFailedMessage =
    "The update couldn't be installed. Quillon Host tries again in a few hours.";
inline constexpr std::string_view kWaitingMessage = "Installs once no device is connected.";
inline constexpr std::string_view kReadyMessage = "Ready to install when you choose Install Now.";

// The whole file: one line of JSON, no line break at the end. `item` may be null (no item).
std::string format_status(UpdateState state, const AppcastItem* item, std::optional<std::string_view> message,
                          std::uint64_t checked_at_ms);

}  // namespace quillon
