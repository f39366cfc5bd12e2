/*
 * Opens the folder at `path` with change access and passes it to remove_tree_with; an empty path
 * does nothing.
 */
#include "base/win/remove_tree_win.h"

#include "base/remove_tree.h"
#include "base/win/opened_item_win.h"

namespace quillon {

void remove_tree(std::string_view path) {
    if (path.empty()) return;
    remove_tree_with(open_item(path, Access::change));
}

}  // namespace quillon
