// The markers in the state directory, each looked at through a fresh handle to the directory.
#pragma once

namespace quillon {

// See update/markers.h.
bool take_install_now();
bool manual_updates_chosen();

// Creates the state directory with its missing parents; a link that a user put in its place is
// removed first, so that the directory is a real one. Failures are ignored.
void create_state_directory();

}  // namespace quillon
