/*
 * Runs each marker check against a freshly opened state directory handle.
 */
#include "update/markers_win.h"

#include <memory>
#include <string>

#include "base/win/opened_item_win.h"
#include "shared/locations_win.h"
#include "update/markers.h"

namespace quillon {

bool take_install_now() {
    // The temporary handle stays open until the call returns, so the pointer passed is valid
    // throughout.
    return take_install_now(open_item(state_dir(), Access::look).get());
}

bool manual_updates_chosen() {
    return manual_updates_chosen(open_item(state_dir(), Access::look).get());
}

}  // namespace quillon
