#include "update/markers_win.h"

#include <memory>
#include <optional>
#include <string>

#include "base/win/file_system_win.h"
#include "base/win/opened_item_win.h"
#include "locations_win.h"
#include "update/markers.h"

namespace quillon {

bool take_install_now() {
    return take_install_now(open_item(state_dir(), Access::look).get());
}

bool manual_updates_chosen() {
    return manual_updates_chosen(open_item(state_dir(), Access::look).get());
}

void create_state_directory() {
    const std::string path = state_dir();
    // Looked at first, so that a directory held open by another program is no obstacle.
    const std::unique_ptr<OpenedItem> seen = open_item(path, Access::look);
    const std::optional<ItemInfo> info = seen ? seen->info() : std::nullopt;
    if (info && info->is_reparse_point()) remove_state_directory_link(open_item(path, Access::change).get());
    create_directories(path);
}

}  // namespace quillon
