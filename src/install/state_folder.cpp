/*
 * Removes the state directory only when it is a reparse point, and removes the link itself rather
 * than its target.
 */
#include "install/state_folder.h"

#include <optional>

#include "base/remove_tree.h"

namespace quillon {

void remove_state_directory_link(OpenedItem* state_directory) {
    if (!state_directory) return;
    // If the item's info cannot be read, nothing is removed.
    const std::optional<ItemInfo> info = state_directory->info();
    if (info && info->is_reparse_point()) remove_itself(*state_directory);
}

}  // namespace quillon
