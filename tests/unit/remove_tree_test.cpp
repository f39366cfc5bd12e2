#include "win/remove_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillon {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::uint32_t kFile = 0x20;  // FILE_ATTRIBUTE_ARCHIVE, what a fresh file usually has
constexpr std::uint32_t kDirectory = kAttributeDirectory;
constexpr std::uint32_t kJunction = kAttributeDirectory | kAttributeReparsePoint;
constexpr std::uint32_t kFileLink = kFile | kAttributeReparsePoint;

TEST(RemoveTree, EachEntryIsChosenByKindAndALinkIsNeverDescendedIntoAndNeverDescendsIntoALink) {
    using A = RemovalAction;
    struct Case {
        TreeEntry entry;
        RemovalDecision expected;
    };
    const Case cases[] = {
        {{"a.txt", false, false, kFile}, {A::delete_file, false}},
        {{"a.txt", false, false, kFile | kAttributeReadOnly}, {A::delete_file, true}},
        {{"sub", true, false, kDirectory}, {A::remove_directory_tree, false}},
        {{"sub", true, false, kDirectory | kAttributeReadOnly}, {A::remove_directory_tree, true}},
        {{"junction", true, true, kJunction}, {A::remove_directory_link, false}},
        {{"link.txt", false, true, kFileLink}, {A::delete_file_link, false}},
        {{"link.txt", false, true, kFileLink | kAttributeReadOnly}, {A::delete_file_link, true}},
        // Either the flags or the attribute bits are enough to make an entry a link or a directory.
        {{"junction", true, false, kJunction}, {A::remove_directory_link, false}},
        {{"junction", false, true, kDirectory}, {A::remove_directory_link, false}},
        {{"link.txt", false, true, kFile}, {A::delete_file_link, false}},
        {{"sub", false, false, kDirectory}, {A::remove_directory_tree, false}},
        // Names that are not children of the folder.
        {{".", true, false, kDirectory}, {A::skip, false}},
        {{"..", true, false, kDirectory}, {A::skip, false}},
        {{"", false, false, kFile}, {A::skip, false}},
        {{"..\\outside", true, false, kDirectory}, {A::skip, false}},
        {{"a/b", false, false, kFile}, {A::skip, false}},
        {{"C:x", false, false, kFile}, {A::skip, false}},
        {{std::string("a\0b", 3), false, false, kFile}, {A::skip, false}},
        // Names that only look special are ordinary entries.
        {{"...", false, false, kFile}, {A::delete_file, false}},
        {{".git", true, false, kDirectory}, {A::remove_directory_tree, false}},
    };
    for (const Case& c : cases) {
        const RemovalDecision got = decide_entry(c.entry);
        EXPECT_EQ(got.action, c.expected.action) << "name '" << c.entry.name << "' attributes " << c.entry.attributes;
        EXPECT_EQ(got.clear_read_only, c.expected.clear_read_only) << "name '" << c.entry.name << "'";
    }
}

TEST(RemoveTree, ALinkIsNeverATreeToWalkWhateverItsAttributes) {
    using A = RemovalAction;
    EXPECT_EQ(decide_attributes(kDirectory).action, A::remove_directory_tree);
    EXPECT_EQ(decide_attributes(kJunction).action, A::remove_directory_link);
    EXPECT_EQ(decide_attributes(kJunction | kAttributeReadOnly), (RemovalDecision{A::remove_directory_link, true}));
    EXPECT_EQ(decide_attributes(kFileLink).action, A::delete_file_link);
    EXPECT_EQ(decide_attributes(kFile).action, A::delete_file);
}

// A file system of paths, where a link node names a target path. Like a real one it resolves
// links in the middle of a path, and like the real walker's operations it acts on a link at the
// end of a path as itself, except that listing an opened link shows its target's content: a
// walker that lists a link would therefore reach (and delete) the target's files.
class FakeFileSystem : public TreeFileSystem {
public:
    struct Node {
        std::uint32_t attributes = kFile;
        std::string target;   // for links
        bool locked = false;  // cannot be removed (held open by someone)
        bool unopenable = false;
    };

    std::map<std::string, Node> nodes;
    std::vector<std::string> calls;
    // Runs just before a path is opened, to change the tree behind the walker's back.
    std::map<std::string, std::function<void()>> before_open;

    void add(const std::string& path, std::uint32_t attributes, std::string target = {}) {
        nodes[path] = Node{attributes, std::move(target)};
    }

    bool has(const std::string& path) const { return nodes.count(path) != 0; }

    std::vector<std::string> paths_under(const std::string& folder) const {
        std::vector<std::string> found;
        for (const auto& [path, node] : nodes)
            if (path == folder || path.rfind(folder + "\\", 0) == 0) found.push_back(path);
        return found;
    }

    // Every call that named something at or below `folder`.
    std::vector<std::string> calls_under(const std::string& folder) const {
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            const std::string path = call.substr(call.find(' ') + 1);
            if (path == folder || path.rfind(folder + "\\", 0) == 0) found.push_back(call);
        }
        return found;
    }

    std::optional<std::uint32_t> attributes(std::string_view path) override {
        calls.push_back("attributes " + std::string(path));
        const Node* node = find(path);
        if (!node) return std::nullopt;
        return node->attributes;
    }

    std::unique_ptr<OpenedDirectory> open_directory(std::string_view path) override {
        calls.push_back("open " + std::string(path));
        if (auto hook = before_open.find(std::string(path)); hook != before_open.end()) hook->second();
        const Node* node = find(path);
        if (!node || node->unopenable) return nullptr;
        return std::make_unique<Opened>(*this, resolve(path));
    }

    bool clear_read_only(std::string_view path) override {
        calls.push_back("clear " + std::string(path));
        Node* node = find(path);
        if (!node) return false;
        node->attributes &= ~kAttributeReadOnly;
        return true;
    }

    bool remove_file(std::string_view path) override {
        calls.push_back("remove_file " + std::string(path));
        const std::string real = resolve(path);
        Node* node = find(path);
        if (!node || (node->attributes & kDirectory) || (node->attributes & kAttributeReadOnly) || node->locked)
            return false;
        nodes.erase(real);
        return true;
    }

    bool remove_directory(std::string_view path) override {
        calls.push_back("remove_directory " + std::string(path));
        const std::string real = resolve(path);
        Node* node = find(path);
        if (!node || !(node->attributes & kDirectory) || (node->attributes & kAttributeReadOnly) || node->locked)
            return false;
        if (!(node->attributes & kAttributeReparsePoint) && !children(real).empty()) return false;
        nodes.erase(real);
        return true;
    }

private:
    class Opened : public OpenedDirectory {
    public:
        Opened(FakeFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
        std::optional<std::uint32_t> attributes() override {
            const auto it = fs_.nodes.find(path_);
            if (it == fs_.nodes.end()) return std::nullopt;
            return it->second.attributes;
        }
        std::optional<std::vector<TreeEntry>> list() override {
            fs_.calls.push_back("list " + path_);
            const auto it = fs_.nodes.find(path_);
            if (it == fs_.nodes.end()) return std::nullopt;
            const std::string listed = it->second.target.empty() ? path_ : it->second.target;
            std::vector<TreeEntry> entries{{".", true, false, kDirectory}, {"..", true, false, kDirectory}};
            for (const std::string& child : fs_.children(listed)) {
                const Node& node = fs_.nodes.at(child);
                entries.push_back({child.substr(listed.size() + 1), (node.attributes & kDirectory) != 0,
                                   (node.attributes & kAttributeReparsePoint) != 0, node.attributes});
            }
            return entries;
        }

    private:
        FakeFileSystem& fs_;
        std::string path_;
    };

    std::vector<std::string> children(const std::string& folder) const {
        std::vector<std::string> found;
        for (const auto& [path, node] : nodes)
            if (path.size() > folder.size() + 1 && path.rfind(folder + "\\", 0) == 0 &&
                path.find('\\', folder.size() + 1) == std::string::npos)
                found.push_back(path);
        return found;
    }

    // The real path of `path`, following links in its parent components but not the last one.
    std::string resolve(std::string_view path) const {
        std::string real;
        std::size_t start = 0;
        for (;;) {
            const std::size_t cut = path.find('\\', start);
            const std::string_view part = path.substr(start, cut == std::string_view::npos ? path.npos : cut - start);
            real = real.empty() ? std::string(part) : real + "\\" + std::string(part);
            if (cut == std::string_view::npos) return real;
            if (auto it = nodes.find(real); it != nodes.end() && !it->second.target.empty()) real = it->second.target;
            start = cut + 1;
        }
    }

    Node* find(std::string_view path) {
        auto it = nodes.find(resolve(path));
        return it == nodes.end() ? nullptr : &it->second;
    }
};

// A tree outside the folder being removed, which links inside it point at.
void add_outside(FakeFileSystem& fs) {
    fs.add("C:\\Windows", kDirectory);
    fs.add("C:\\Windows\\System32", kDirectory);
    fs.add("C:\\Windows\\System32\\kernel32.dll", kFile | kAttributeReadOnly);
    fs.add("C:\\Windows\\win.ini", kFile);
}

const std::vector<std::string> kOutside = {"C:\\Windows", "C:\\Windows\\System32",
                                           "C:\\Windows\\System32\\kernel32.dll", "C:\\Windows\\win.ini"};

TEST(RemoveTree, RemovesLinksAsThemselvesAndNeverTouchesWhatTheyPointAt) {
    FakeFileSystem fs;
    add_outside(fs);
    const std::string root = "C:\\ProgramData\\Quillon Host";
    fs.add("C:\\ProgramData", kDirectory);
    fs.add(root, kDirectory);
    fs.add(root + "\\install-now", kFile);
    fs.add(root + "\\manual-updates", kFile | kAttributeReadOnly);
    fs.add(root + "\\a", kDirectory);
    fs.add(root + "\\a\\b", kDirectory | kAttributeReadOnly);
    fs.add(root + "\\a\\b\\deep.txt", kFile);
    fs.add(root + "\\a\\b\\junction", kJunction, "C:\\Windows");
    fs.add(root + "\\a\\b\\c", kDirectory);
    fs.add(root + "\\a\\system.dll", kFileLink, "C:\\Windows\\System32\\kernel32.dll");
    fs.add(root + "\\dirlink", kJunction | kAttributeReadOnly, "C:\\Windows\\System32");
    fs.add(root + "\\z.txt", kFile);

    remove_tree_with(root, fs);

    EXPECT_THAT(fs.paths_under(root), IsEmpty());
    EXPECT_TRUE(fs.has("C:\\ProgramData"));
    EXPECT_EQ(fs.paths_under("C:\\Windows"), kOutside);
    // Nothing was asked of the targets, nor of anything through a link.
    EXPECT_THAT(fs.calls_under("C:\\Windows"), IsEmpty());
    EXPECT_THAT(fs.calls_under(root + "\\a\\b\\junction"),
                ElementsAre("remove_directory " + root + "\\a\\b\\junction"));
    EXPECT_THAT(fs.calls_under(root + "\\dirlink"),
                ElementsAre("clear " + root + "\\dirlink", "remove_directory " + root + "\\dirlink"));
    EXPECT_THAT(fs.calls_under(root + "\\a\\system.dll"), ElementsAre("remove_file " + root + "\\a\\system.dll"));
    // Each plain directory was opened and listed once, before it was removed.
    EXPECT_THAT(fs.calls_under(root + "\\a\\b\\c"),
                ElementsAre("open " + root + "\\a\\b\\c", "list " + root + "\\a\\b\\c",
                            "remove_directory " + root + "\\a\\b\\c"));
}

TEST(RemoveTree, AnEntryThatCannotGoStaysAndEverythingElseGoes) {
    FakeFileSystem fs;
    const std::string root = "C:\\ProgramData\\Quillon Host";
    fs.add(root, kDirectory);
    fs.add(root + "\\a", kDirectory);
    fs.add(root + "\\a\\1.txt", kFile);
    fs.add(root + "\\a\\held.txt", kFile);
    fs.add(root + "\\a\\3.txt", kFile | kAttributeReadOnly);
    fs.add(root + "\\a\\sub", kDirectory);
    fs.add(root + "\\a\\sub\\x", kFile);
    fs.add(root + "\\b", kDirectory);
    fs.add(root + "\\b\\y", kFile);
    fs.add(root + "\\closed", kDirectory);
    fs.add(root + "\\closed\\kept", kFile);
    fs.add(root + "\\z", kFile);
    fs.nodes[root + "\\a\\held.txt"].locked = true;
    fs.nodes[root + "\\closed"].unopenable = true;

    remove_tree_with(root, fs);

    EXPECT_EQ(fs.paths_under(root), (std::vector<std::string>{root, root + "\\a", root + "\\a\\held.txt",
                                                              root + "\\closed", root + "\\closed\\kept"}));
    // A directory that could not be opened is not listed, only asked to go (which fails).
    EXPECT_THAT(fs.calls_under(root + "\\closed"),
                ElementsAre("open " + root + "\\closed", "remove_directory " + root + "\\closed"));
}

TEST(RemoveTree, ARootThatIsALinkLosesOnlyTheLink) {
    for (const auto& [attributes, target, call] :
         {std::tuple{kJunction, std::string("C:\\Windows"), std::string("remove_directory ")},
          std::tuple{kFileLink, std::string("C:\\Windows\\win.ini"), std::string("remove_file ")}}) {
        FakeFileSystem fs;
        add_outside(fs);
        const std::string root = "C:\\ProgramData\\Quillon Host";
        fs.add(root, attributes, target);

        remove_tree_with(root, fs);

        EXPECT_FALSE(fs.has(root));
        EXPECT_EQ(fs.paths_under("C:\\Windows"), kOutside);
        EXPECT_THAT(fs.calls, ElementsAre("attributes " + root, call + root));
    }
}

TEST(RemoveTree, ADirectorySwappedForALinkAfterTheListingIsNotListed) {
    FakeFileSystem fs;
    add_outside(fs);
    const std::string root = "C:\\ProgramData\\Quillon Host";
    fs.add(root, kDirectory);
    fs.add(root + "\\a", kDirectory);
    fs.add(root + "\\b", kFile);
    // The listing of the root shows "a" as a plain directory; by the time it is opened, a user
    // has put a junction to the system folder in its place.
    fs.before_open[root + "\\a"] = [&] { fs.nodes[root + "\\a"] = {kJunction, "C:\\Windows"}; };

    remove_tree_with(root, fs);

    EXPECT_THAT(fs.paths_under(root), IsEmpty());
    EXPECT_EQ(fs.paths_under("C:\\Windows"), kOutside);
    EXPECT_THAT(fs.calls, Not(Contains("list " + root + "\\a")));
    EXPECT_THAT(fs.calls_under(root + "\\a"), ElementsAre("open " + root + "\\a", "remove_directory " + root + "\\a"));
}

TEST(RemoveTree, TheRootItselfIsCheckedWhenOpened) {
    FakeFileSystem fs;
    add_outside(fs);
    const std::string root = "C:\\ProgramData\\Quillon Host";
    fs.add(root, kDirectory);
    fs.before_open[root] = [&] { fs.nodes[root] = {kJunction, "C:\\Windows"}; };

    remove_tree_with(root, fs);

    EXPECT_FALSE(fs.has(root));
    EXPECT_EQ(fs.paths_under("C:\\Windows"), kOutside);
    EXPECT_THAT(fs.calls, Not(Contains("list " + root)));
}

TEST(RemoveTree, AMissingFolderIsFineAndAFileIsDeleted) {
    FakeFileSystem fs;
    remove_tree_with("C:\\ProgramData\\Quillon Host", fs);
    EXPECT_THAT(fs.calls, ElementsAre("attributes C:\\ProgramData\\Quillon Host"));

    fs.add("C:\\ProgramData\\Quillon Host", kFile | kAttributeReadOnly);
    remove_tree_with("C:\\ProgramData\\Quillon Host", fs);
    EXPECT_FALSE(fs.has("C:\\ProgramData\\Quillon Host"));
}

}  // namespace
}  // namespace quillon
