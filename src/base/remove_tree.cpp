#include "base/remove_tree.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon {

namespace {

// Attributes that only the file system sets; they are never written back.
constexpr std::uint32_t kKindAttributes = kAttributeDirectory | kAttributeReparsePoint;

// One directory being emptied, held open until its content is gone and it is removed itself.
struct Level {
    std::unique_ptr<OpenedItem> directory;
    std::vector<std::string> names;
    std::size_t next = 0;
};

// Decides from what was actually opened: a plain directory becomes a level to empty; anything
// else, a link put in place of a directory included, is removed as itself.
void enter(std::unique_ptr<OpenedItem> item, std::vector<Level>& levels) {
    const std::optional<ItemInfo> info = item->info();
    if (!info || !info->is_plain_directory()) {
        remove_itself(*item);
        return;
    }
    std::vector<std::string> names = item->list().value_or(std::vector<std::string>{});
    levels.push_back(Level{std::move(item), std::move(names), 0});
}

}  // namespace

bool is_child_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

bool remove_itself(OpenedItem& item) {
    if (item.remove()) return true;
    // Windows that cannot delete a read-only name as it is needs the attribute cleared first.
    const std::optional<ItemInfo> info = item.info();
    if (!info || !info->is_read_only() || info->links != 1) return false;
    std::uint32_t attributes = info->attributes & ~(kAttributeReadOnly | kKindAttributes);
    if (attributes == 0) attributes = kAttributeNormal;
    return item.set_attributes(attributes) && item.remove();
}

void remove_tree_with(std::unique_ptr<OpenedItem> root) {
    if (!root) return;
    // An explicit stack rather than recursion: the depth is whatever a user chose to nest.
    std::vector<Level> levels;
    enter(std::move(root), levels);
    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.next < top.names.size()) {
            const std::string& name = top.names[top.next++];
            if (!is_child_name(name)) continue;
            // A child that cannot be opened (gone, held by someone) stays; enter() may grow
            // `levels`, so `top` is not used after it.
            if (std::unique_ptr<OpenedItem> child = top.directory->open_child(name, Access::change))
                enter(std::move(child), levels);
            continue;
        }
        // Children deleted through their handles are gone once those handles are closed, which
        // happened as each was done; now the emptied directory can go.
        const std::unique_ptr<OpenedItem> done = std::move(top.directory);
        levels.pop_back();
        remove_itself(*done);
    }
}

}  // namespace quillon
