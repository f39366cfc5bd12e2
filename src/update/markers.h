// The marker files that Quillon Host leaves in the state directory for the update run.
//
// Users can write to the state directory, and the run acts on the markers as LocalSystem. So the
// directory counts only when it is a real directory opened as itself, each marker is opened as
// itself relative to that directory, and "install-now" counts only when it is a plain file with
// no other name, deleted through the handle that was checked. The directory is opened only to
// look, so another program holding it open does not hide the markers.
#pragma once
#include <string_view>

#include "base/opened_item.h"

namespace quillon {

inline constexpr std::string_view kInstallNowMarker = "install-now";
inline constexpr std::string_view kManualUpdatesMarker = "manual-updates";

// Deletes "install-now", read-only or not; true when it was there and is now gone, which is how a
// request to install now is taken. `state_directory` (opened to look) is null when the directory
// could not be opened.
bool take_install_now(OpenedItem* state_directory);

// True when "manual-updates" is there, whatever kind of entry it is.
bool manual_updates_chosen(OpenedItem* state_directory);

}  // namespace quillon
