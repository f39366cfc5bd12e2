// The markers in the state directory, each looked at through a fresh handle to the directory.
#pragma once

namespace quillon {

// See update/markers.h.
bool take_install_now();
bool manual_updates_chosen();

}  // namespace quillon
