/*
 * Hands a real Windows folder to the link-safe walk; an empty path is left untouched.
 */
#include "win/remove_tree_win.h"

#include "base/win/opened_item_win.h"
#include "win/remove_tree.h"

namespace quillon {

void remove_tree(std::string_view path) {
    if (path.empty()) return;
    remove_tree_with(open_item(path, Access::change));
}

}  // namespace quillon
