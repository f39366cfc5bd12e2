// Writes status.json, the updater's report for Quillon Host.
#pragma once
#include <optional>
#include <string_view>

#include "feed/feed.h"
#include "update/status.h"

namespace quillon {

// Never reports a failure: the host simply keeps showing the previous state.
void write_status(UpdateState state, const AppcastItem* item, std::optional<std::string_view> message);

}  // namespace quillon
