#include "install/state_folder_win.h"

#include <memory>
#include <optional>
#include <string>

#include "base/win/file_system_win.h"
#include "base/win/opened_item_win.h"
#include "base/win/remove_tree_win.h"
#include "install/state_folder.h"
#include "shared/locations_win.h"

namespace quillon {

Status create_state_directory() {
    const std::string path = state_dir();
    // Looked at first, so that a directory held open by another program is no obstacle.
    const std::unique_ptr<OpenedItem> seen = open_item(path, Access::look);
    const std::optional<ItemInfo> info = seen ? seen->info() : std::nullopt;
    if (info && info->is_reparse_point()) remove_state_directory_link(open_item(path, Access::change).get());
    return create_directories(path);
}

void remove_state_directory() {
    remove_tree(state_dir());
}

}  // namespace quillon
