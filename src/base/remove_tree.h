// Removing a folder with everything in it, without ever going through a junction or a link.
//
// Ordinary users may put junctions and symbolic links into the folders this program deletes
// with full rights (the state directory is writable by them), and may change a folder between
// the moment it is looked at and the moment it is deleted. So every child is opened relative to
// its parent's open handle and as itself, every decision is taken from what was opened, and
// every delete goes through the handle that was checked: a link is removed as itself, and what
// it points at is never opened, listed, changed or deleted.
#pragma once
#include <memory>
#include <string_view>

#include "base/opened_item.h"

namespace quillon {

// Removes `root` (opened as itself) with its whole content, best effort: whatever cannot be
// removed stays and the rest goes on. Nothing happens for a null root.
void remove_tree_with(std::unique_ptr<OpenedItem> root);

// Removes an item as itself without looking inside: a file, a link, an empty directory. A
// read-only attribute is cleared only when the item has one name, since attributes belong to
// the file and another name may be one that users must not be able to change.
bool remove_itself(OpenedItem& item);

// A name that a listing may hold and that stays inside the directory.
bool is_child_name(std::string_view name);

}  // namespace quillon
