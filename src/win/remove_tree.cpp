#include "win/remove_tree.h"

#include <utility>

#include "locations.h"
#include "base/paths.h"

namespace quillon {

namespace {

// Listings never hold these, but a name that could reach outside the folder is not followed.
bool is_child_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

RemovalDecision decide(bool is_directory, bool is_reparse_point, std::uint32_t attributes) {
    const bool read_only = (attributes & kAttributeReadOnly) != 0;
    if (is_reparse_point)
        return {is_directory ? RemovalAction::remove_directory_link : RemovalAction::delete_file_link, read_only};
    return {is_directory ? RemovalAction::remove_directory_tree : RemovalAction::delete_file, read_only};
}

// One directory being emptied. Its handle stays open until its content is gone, so that the
// path under which its entries are deleted keeps naming the directory that was checked.
struct Level {
    std::string path;
    std::unique_ptr<OpenedDirectory> directory;
    std::vector<TreeEntry> entries;
    std::size_t next = 0;
    bool clear_read_only = false;
};

// Removes an item that has no content to walk through: a file, or a link as itself.
void remove_single(const std::string& path, RemovalDecision decision, TreeFileSystem& file_system) {
    if (decision.clear_read_only) file_system.clear_read_only(path);
    if (decision.action == RemovalAction::delete_file || decision.action == RemovalAction::delete_file_link)
        file_system.remove_file(path);
    else
        file_system.remove_directory(path);
}

// Opens a directory that was seen as a plain one and decides again from what was actually
// opened: a link put in its place since then is removed as itself and never listed.
void enter(std::string path, TreeFileSystem& file_system, std::vector<Level>& levels) {
    std::unique_ptr<OpenedDirectory> directory = file_system.open_directory(path);
    const std::optional<std::uint32_t> attributes = directory ? directory->attributes() : std::nullopt;
    if (!attributes) {
        // Nothing known about it, so nothing is listed; an empty directory or a link still goes.
        directory.reset();
        file_system.remove_directory(path);
        return;
    }
    const RemovalDecision opened = decide_attributes(*attributes);
    if (opened.action != RemovalAction::remove_directory_tree) {
        directory.reset();
        remove_single(path, opened, file_system);
        return;
    }
    std::vector<TreeEntry> entries = directory->list().value_or(std::vector<TreeEntry>{});
    levels.push_back(Level{std::move(path), std::move(directory), std::move(entries), 0, opened.clear_read_only});
}

}  // namespace

RemovalDecision decide_entry(const TreeEntry& entry) {
    if (!is_child_name(entry.name)) return {};
    return decide(entry.is_directory || (entry.attributes & kAttributeDirectory) != 0,
                  entry.is_reparse_point || (entry.attributes & kAttributeReparsePoint) != 0, entry.attributes);
}

RemovalDecision decide_attributes(std::uint32_t attributes) {
    return decide((attributes & kAttributeDirectory) != 0, (attributes & kAttributeReparsePoint) != 0, attributes);
}

void remove_tree_with(std::string_view path, TreeFileSystem& file_system) {
    const std::optional<std::uint32_t> attributes = file_system.attributes(path);
    if (!attributes) return;
    const RemovalDecision root = decide_attributes(*attributes);
    if (root.action != RemovalAction::remove_directory_tree) {
        remove_single(std::string(path), root, file_system);
        return;
    }
    // An explicit stack rather than recursion: the depth is whatever a user chose to nest.
    std::vector<Level> levels;
    enter(std::string(path), file_system, levels);
    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.next < top.entries.size()) {
            const TreeEntry& entry = top.entries[top.next++];
            const RemovalDecision decision = decide_entry(entry);
            if (decision.action == RemovalAction::skip) continue;
            std::string child = join_path(top.path, entry.name);
            if (decision.action == RemovalAction::remove_directory_tree)
                enter(std::move(child), file_system, levels);  // may grow `levels`: `top` is not used after
            else
                remove_single(child, decision, file_system);
            continue;
        }
        Level done = std::move(top);
        levels.pop_back();
        done.directory.reset();
        if (done.clear_read_only) file_system.clear_read_only(done.path);
        file_system.remove_directory(done.path);
    }
}

}  // namespace quillon
