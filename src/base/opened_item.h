// An item of the file system opened as itself: a junction or a symbolic link is opened as the
// link, never as what it points at. Everything else is done through the open handle, relative
// to it or to the item it holds, so that a user who renames an item or puts a link in its place
// after it was opened changes nothing for the holder.
//
// Folders that users can write to (the state directory and everything in it) are only ever
// touched this way. The Windows side opens items with the NT calls; tests inject their own.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The file attribute bits that decisions read, with their Windows values.
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

struct ItemInfo {
    std::uint32_t attributes = 0;
    // How many names the item has; more than one means hard links, some of them perhaps in
    // places no user may change.
    std::uint32_t links = 0;

    bool is_directory() const { return (attributes & kAttributeDirectory) != 0; }
    bool is_reparse_point() const { return (attributes & kAttributeReparsePoint) != 0; }
    bool is_read_only() const { return (attributes & kAttributeReadOnly) != 0; }
    // A directory that can be walked: not a junction, not a directory link.
    bool is_plain_directory() const { return is_directory() && !is_reparse_point(); }
    // A file with no other name and no reparse point.
    bool is_plain_file() const { return !is_directory() && !is_reparse_point() && links == 1; }
};

// What an item is opened for. Looking asks only to read attributes, list and pass through, so a
// program that holds the item open without delete sharing (a console whose working folder it
// is) does not stop it; changing adds the rights to change attributes and to delete.
enum class Access {
    look,
    change,
};

class OpenedItem {
public:
    virtual ~OpenedItem() = default;
    // The attributes and link count of what was opened; nothing when they cannot be read.
    virtual std::optional<ItemInfo> info() = 0;
    // The names in the opened directory ("." and ".." may be among them); nothing when it
    // cannot be listed.
    virtual std::optional<std::vector<std::string>> list() = 0;
    // The entry `name` of the opened directory, opened as itself for `access`; nothing when
    // that fails.
    virtual std::unique_ptr<OpenedItem> open_child(std::string_view name, Access access) = 0;
    // Replaces the settable attribute bits (an item opened to change).
    virtual bool set_attributes(std::uint32_t attributes) = 0;
    // Deletes the opened item itself (a directory only when empty; an item opened to change),
    // a read-only one as it is where Windows can do that. The name may stay until this handle is
    // closed.
    virtual bool remove() = 0;
};

}  // namespace quillon
