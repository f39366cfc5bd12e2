// Removing a folder with everything in it, without ever going through a junction or a link.
//
// Ordinary users may put junctions and symbolic links into the folders this program deletes
// with full rights (the state directory is writable by them). A delete that followed such a
// link would remove whatever it points at, so a link is always removed as itself: the walker
// below never opens, lists or deletes anything behind one. It works on an injected file system,
// so the same walk runs on real folders (Windows) and on synthetic listings in tests.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The file attribute bits that the decisions read, with their Windows values.
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// One entry of a directory listing. The flags and the attribute bits are read together: an
// entry is a link (or a directory) when either says so.
struct TreeEntry {
    std::string name;
    bool is_directory = false;
    bool is_reparse_point = false;
    std::uint32_t attributes = 0;
};

enum class RemovalAction {
    skip,                   // not a real child: ".", "..", or a name that would leave the folder
    delete_file,            // a plain file
    delete_file_link,       // a file symbolic link (or other file reparse point), removed as itself
    remove_directory_link,  // a junction or directory symbolic link, removed as itself
    remove_directory_tree,  // a plain directory: its content first, then the directory
};

struct RemovalDecision {
    RemovalAction action = RemovalAction::skip;
    // Read-only entries refuse deletion until the attribute is cleared.
    bool clear_read_only = false;
    bool operator==(const RemovalDecision&) const = default;
};

// What to do with an entry of a listing.
RemovalDecision decide_entry(const TreeEntry& entry);

// What to do with an item known only by its attributes (the folder asked for, or a directory
// as its opened handle describes it).
RemovalDecision decide_attributes(std::uint32_t attributes);

// A directory opened as itself (a link is opened, never followed).
class OpenedDirectory {
public:
    virtual ~OpenedDirectory() = default;
    // The attributes of what was actually opened; nothing when they cannot be read.
    virtual std::optional<std::uint32_t> attributes() = 0;
    // The entries of the opened directory; nothing when it cannot be listed.
    virtual std::optional<std::vector<TreeEntry>> list() = 0;
};

// The operations the walk needs. None of them may follow a link.
class TreeFileSystem {
public:
    virtual ~TreeFileSystem() = default;
    // The attributes of the item itself; nothing when it does not exist or cannot be read.
    virtual std::optional<std::uint32_t> attributes(std::string_view path) = 0;
    // Nothing when the directory cannot be opened.
    virtual std::unique_ptr<OpenedDirectory> open_directory(std::string_view path) = 0;
    virtual bool clear_read_only(std::string_view path) = 0;
    virtual bool remove_file(std::string_view path) = 0;
    // Removes an empty directory, or a directory link as itself.
    virtual bool remove_directory(std::string_view path) = 0;
};

// Removes `path` with its whole content, best effort: whatever cannot be removed stays and the
// rest goes on. A missing path is fine; when `path` itself is a link, only the link goes.
void remove_tree_with(std::string_view path, TreeFileSystem& file_system);

}  // namespace quillon
