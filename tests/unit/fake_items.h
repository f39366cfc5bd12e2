// A file system of nodes behind the handle-relative operations, for tests that play the user
// who owns entries in a folder the program works on: the test builds links and hard links and
// changes the tree between any two calls (`before`).
//
// A handle stays on the node it opened, as a real one does. The one pessimism: a handle opened
// on a link lists and opens children of what the link points at, so code that goes on through a
// link shows up as touching the target.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/opened_item.h"

namespace quillon::fake {

inline constexpr std::uint32_t kFile = 0x20;  // FILE_ATTRIBUTE_ARCHIVE, what a fresh file usually has
inline constexpr std::uint32_t kDirectory = kAttributeDirectory;
inline constexpr std::uint32_t kKindBits = kAttributeDirectory | kAttributeReparsePoint;

struct Node {
    std::uint32_t attributes = kFile;
    std::uint32_t links = 1;
    std::map<std::string, std::shared_ptr<Node>> children;
    std::shared_ptr<Node> target;  // what a link points at
    bool locked = false;           // held by someone without sharing: cannot be opened
    bool held = false;             // held by someone without delete sharing: cannot be opened to change

    bool is_directory() const { return (attributes & kAttributeDirectory) != 0; }
    bool is_link() const { return (attributes & kAttributeReparsePoint) != 0; }
};

class FileSystem;

class Item : public OpenedItem {
public:
    Item(FileSystem& fs, std::shared_ptr<Node> node, std::shared_ptr<Node> parent, std::string path, Access access)
        : fs_(fs),
          node_(std::move(node)),
          parent_(std::move(parent)),
          path_(std::move(path)),
          access_(access),
          opened_on_link_(node_->is_link()) {}

    std::optional<ItemInfo> info() override;
    std::optional<std::vector<std::string>> list() override;
    std::unique_ptr<OpenedItem> open_child(std::string_view name, Access access) override;
    bool set_attributes(std::uint32_t attributes) override;
    bool remove() override;

private:
    // The directory that children are looked up in (see the pessimism above).
    std::shared_ptr<Node> through() const { return opened_on_link_ ? node_->target : node_; }

    FileSystem& fs_;
    std::shared_ptr<Node> node_;
    std::shared_ptr<Node> parent_;  // the directory it was opened in
    std::string path_;              // as it was opened, for the call log
    Access access_;                 // a handle opened to look can neither change nor delete
    bool opened_on_link_;
};

class FileSystem {
public:
    // Every call on an item, as "verb path".
    std::vector<std::string> calls;
    // Runs before each call is carried out, with the call's text.
    std::function<void(const std::string&)> before;
    // Windows 10 1809 and later can delete a read-only name without changing the attribute.
    bool can_ignore_read_only = true;

    FileSystem() : top_(std::make_shared<Node>(Node{kDirectory})) {}

    std::shared_ptr<Node> add(const std::string& path, std::uint32_t attributes = kFile) {
        auto node = std::make_shared<Node>(Node{attributes});
        put(path, node);
        return node;
    }
    std::shared_ptr<Node> add_link(const std::string& path, const std::string& target, bool directory = true) {
        auto node = add(path, (directory ? kDirectory : kFile) | kAttributeReparsePoint);
        node->target = find(target);
        return node;
    }
    void add_hard_link(const std::string& path, const std::string& existing) {
        auto node = find(existing);
        ++node->links;
        put(path, node);
    }
    // Takes the entry away from its name, as a user deleting or renaming it would.
    std::shared_ptr<Node> take(const std::string& path) {
        auto [folder, name] = split(path);
        auto parent = find(folder);
        auto node = parent->children.at(name);
        parent->children.erase(name);
        return node;
    }
    void move(const std::string& from, const std::string& to) { put(to, take(from)); }

    // The node at `path`, links at its end not followed; null when there is none.
    std::shared_ptr<Node> find(const std::string& path) const {
        std::shared_ptr<Node> node = top_;
        std::size_t start = 0;
        while (node && start <= path.size()) {
            const std::size_t cut = std::min(path.find('\\', start), path.size());
            const auto it = node->children.find(path.substr(start, cut - start));
            if (it == node->children.end()) return nullptr;
            node = it->second;
            if (cut == path.size()) return node;
            if (node->is_link()) node = node->target;
            start = cut + 1;
        }
        return nullptr;
    }
    bool has(const std::string& path) const { return find(path) != nullptr; }

    // Everything at and below `path`, without going through links, with its attributes.
    std::map<std::string, std::uint32_t> tree(const std::string& path) const {
        std::map<std::string, std::uint32_t> found;
        if (auto node = find(path)) collect(path, *node, found);
        return found;
    }

    // The item at `path` opened as itself; null when it does not exist.
    std::unique_ptr<OpenedItem> open(const std::string& path, Access access = Access::change) {
        record(open_verb(access) + path);
        auto node = find(path);
        if (!node || !can_open(*node, access)) return nullptr;
        return std::make_unique<Item>(*this, node, find(split(path).first), path, access);
    }

    static std::string open_verb(Access access) { return access == Access::change ? "open " : "look "; }
    static bool can_open(const Node& node, Access access) {
        return !node.locked && !(node.held && access == Access::change);
    }

    void record(const std::string& call) {
        calls.push_back(call);
        if (before) before(call);
    }

    // Calls that named `path` or something below it.
    std::vector<std::string> calls_under(const std::string& path) const {
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            const std::string named = call.substr(call.find(' ') + 1);
            if (named == path || named.rfind(path + "\\", 0) == 0) found.push_back(call);
        }
        return found;
    }

    // Removes the entry that `node` has in `parent` (or anywhere, when it was moved away).
    bool unlink(const std::shared_ptr<Node>& node, const std::shared_ptr<Node>& parent) {
        if (parent && erase_from(*parent, node)) return true;
        return unlink_anywhere(*top_, node);
    }

private:
    static std::pair<std::string, std::string> split(const std::string& path) {
        const std::size_t cut = path.rfind('\\');
        if (cut == std::string::npos) return {"", path};
        return {path.substr(0, cut), path.substr(cut + 1)};
    }

    void put(const std::string& path, std::shared_ptr<Node> node) {
        auto [folder, name] = split(path);
        std::shared_ptr<Node> parent = folder.empty() ? top_ : find(folder);
        if (!parent) parent = add(folder, kDirectory);
        parent->children[name] = std::move(node);
    }

    static void collect(const std::string& path, const Node& node, std::map<std::string, std::uint32_t>& found) {
        found[path] = node.attributes;
        if (node.is_link()) return;
        for (const auto& [name, child] : node.children)
            collect(path + "\\" + name, *child, found);
    }

    static bool erase_from(Node& parent, const std::shared_ptr<Node>& node) {
        for (auto it = parent.children.begin(); it != parent.children.end(); ++it) {
            if (it->second == node) {
                parent.children.erase(it);
                return true;
            }
        }
        return false;
    }

    bool unlink_anywhere(Node& folder, const std::shared_ptr<Node>& node) {
        if (erase_from(folder, node)) return true;
        for (auto& [name, child] : folder.children)
            if (!child->is_link() && unlink_anywhere(*child, node)) return true;
        return false;
    }

    std::shared_ptr<Node> top_;
};

inline std::optional<ItemInfo> Item::info() {
    fs_.record("info " + path_);
    return ItemInfo{node_->attributes, node_->links};
}

inline std::optional<std::vector<std::string>> Item::list() {
    fs_.record("list " + path_);
    const std::shared_ptr<Node> folder = through();
    if (!folder || !folder->is_directory()) return std::nullopt;
    std::vector<std::string> names{".", ".."};
    for (const auto& [name, child] : folder->children)
        names.push_back(name);
    return names;
}

inline std::unique_ptr<OpenedItem> Item::open_child(std::string_view name, Access access) {
    const std::string path = path_ + "\\" + std::string(name);
    fs_.record(FileSystem::open_verb(access) + path);
    const std::shared_ptr<Node> folder = through();
    if (!folder) return nullptr;
    // As with the NT calls, "." and ".." are no names of children.
    const auto it = folder->children.find(std::string(name));
    if (it == folder->children.end() || !FileSystem::can_open(*it->second, access)) return nullptr;
    return std::make_unique<Item>(fs_, it->second, folder, path, access);
}

inline bool Item::set_attributes(std::uint32_t attributes) {
    fs_.record("set_attributes " + path_);
    if (access_ != Access::change) return false;
    node_->attributes = (node_->attributes & kKindBits) | (attributes & ~kKindBits);
    return true;
}

inline bool Item::remove() {
    fs_.record("remove " + path_);
    if (access_ != Access::change) return false;
    if ((node_->attributes & kAttributeReadOnly) && !fs_.can_ignore_read_only) return false;
    if (node_->is_directory() && !node_->is_link() && !node_->children.empty()) return false;
    if (!fs_.unlink(node_, parent_)) return false;
    --node_->links;
    return true;
}

}  // namespace quillon::fake
