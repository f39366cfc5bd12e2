// Writes status.json, the updater's report for Quillon Host, and records a finished update install.
#pragma once
#include <optional>
#include <string_view>

#include "feed.h"
#include "status.h"

namespace quillon {

// Never reports a failure: the host simply keeps showing the previous state.
void write_status(UpdateState state, const AppcastItem* item, std::optional<std::string_view> message);

// The closing step of an install that an update started: log, "current", no more downloads.
void record_installed();

}  // namespace quillon
