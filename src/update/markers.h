// The marker files that Quillon Host leaves in the state directory for the update run.
//
// Users can write to the state directory, and the run acts on the markers as LocalSystem. So the
// directory counts only when it is a real directory opened as itself, a marker counts only when
// it is a plain file with no other name, opened as itself relative to that directory, and the
// one marker that is deleted is deleted through the handle that was checked.
#pragma once
#include <string_view>

#include "base/opened_item.h"

namespace quillon {

inline constexpr std::string_view kInstallNowMarker = "install-now";
inline constexpr std::string_view kManualUpdatesMarker = "manual-updates";

// Deletes "install-now"; true when it was there and is now gone, which is how a request to
// install now is taken. A read-only marker stays and is no request. `state_directory` is null
// when the directory could not be opened.
bool take_install_now(OpenedItem* state_directory);

// True when "manual-updates" is there.
bool manual_updates_chosen(OpenedItem* state_directory);

// Removes the state directory when it is a link (the link itself, never its target), so that it
// can be created again as a real directory.
void remove_state_directory_link(OpenedItem* state_directory);

}  // namespace quillon
