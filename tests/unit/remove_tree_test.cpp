#include "base/remove_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "fake_items.h"

namespace quillon {
namespace {

using fake::kDirectory;
using fake::kFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kRoot = "C:\\ProgramData\\Quillon Host";

TEST(IsChildName, OnlyNamesThatStayInsideTheFolder) {
    for (const std::string_view name : {"a.txt", "...", ".git", "install-now", "ends in a dot."})
        EXPECT_TRUE(is_child_name(name)) << name;
    for (const std::string_view name :
         {std::string_view(""), std::string_view("."), std::string_view(".."), std::string_view("..\\outside"),
          std::string_view("a/b"), std::string_view("C:x"), std::string_view("file:stream"),
          std::string_view("a\0b", 3)})
        EXPECT_FALSE(is_child_name(name)) << name;
}

// A tree outside the folder being removed, which links inside it point at, and a neighbour.
void add_outside(fake::FileSystem& fs) {
    fs.add("C:\\Windows", kDirectory);
    fs.add("C:\\Windows\\System32", kDirectory);
    fs.add("C:\\Windows\\System32\\kernel32.dll", kFile | kAttributeReadOnly);
    fs.add("C:\\Windows\\win.ini");
    fs.add("C:\\ProgramData\\other.txt");
}

std::map<std::string, std::uint32_t> outside(const fake::FileSystem& fs) {
    auto found = fs.tree("C:\\Windows");
    found.merge(fs.tree("C:\\ProgramData\\other.txt"));
    return found;
}

const std::map<std::string, std::uint32_t> kOutside = {
    {"C:\\ProgramData\\other.txt", kFile}, {"C:\\Windows", kDirectory},
    {"C:\\Windows\\System32", kDirectory}, {"C:\\Windows\\System32\\kernel32.dll", kFile | kAttributeReadOnly},
    {"C:\\Windows\\win.ini", kFile},
};

// No call named anything behind one of these links.
void expect_never_went_through(const fake::FileSystem& fs, std::initializer_list<std::string> links) {
    EXPECT_THAT(fs.calls_under("C:\\Windows"), IsEmpty());
    for (const std::string& link : links) {
        for (const std::string& call : fs.calls_under(link)) {
            EXPECT_THAT(call, Not(StartsWith("list "))) << call;
            EXPECT_THAT(call, Not(StartsWith("open " + link + "\\"))) << call;
        }
    }
}

TEST(RemoveTree, RemovesLinksAsThemselvesAndNeverGoesThroughOne) {
    // Older Windows needs read-only cleared before a delete; newer deletes the name as it is.
    for (const bool can_ignore_read_only : {true, false}) {
        SCOPED_TRACE(can_ignore_read_only);
        fake::FileSystem fs;
        fs.can_ignore_read_only = can_ignore_read_only;
        add_outside(fs);
        fs.add(kRoot, kDirectory);
        fs.add(kRoot + "\\install-now");
        fs.add(kRoot + "\\manual-updates", kFile | kAttributeReadOnly);
        fs.add(kRoot + "\\a\\b", kDirectory | kAttributeReadOnly);
        fs.add(kRoot + "\\a\\b\\deep.txt");
        fs.add_link(kRoot + "\\a\\b\\junction", "C:\\Windows");
        fs.add(kRoot + "\\a\\b\\c", kDirectory);
        fs.add_link(kRoot + "\\a\\system.dll", "C:\\Windows\\System32\\kernel32.dll", false);
        fs.add_link(kRoot + "\\dirlink", "C:\\Windows\\System32")->attributes |= kAttributeReadOnly;
        fs.add(kRoot + "\\z.txt");

        remove_tree_with(fs.open(kRoot));

        EXPECT_FALSE(fs.has(kRoot));
        EXPECT_EQ(outside(fs), kOutside);
        expect_never_went_through(fs, {kRoot + "\\a\\b\\junction", kRoot + "\\a\\system.dll", kRoot + "\\dirlink"});
    }
}

TEST(RemoveTree, AFolderEmptiedAndTurnedIntoAJunctionBetweenListingAndDeleting) {
    fake::FileSystem fs;
    add_outside(fs);
    fs.add(kRoot + "\\a\\win.ini");
    fs.add(kRoot + "\\a\\System32", kDirectory);
    fs.add(kRoot + "\\b.txt");
    // Once "a" has been opened and listed, the user (an oplock on a file in it makes the timing
    // reliable) empties it and makes it a junction to the system folder, whose entries have the
    // names just listed.
    fs.before = [&](const std::string& call) {
        if (call != "open " + kRoot + "\\a\\System32") return;
        fs.take(kRoot + "\\a\\win.ini");
        fs.take(kRoot + "\\a\\System32");
        const auto a = fs.find(kRoot + "\\a");
        a->attributes |= kAttributeReparsePoint;
        a->target = fs.find("C:\\Windows");
    };

    remove_tree_with(fs.open(kRoot));

    EXPECT_EQ(outside(fs), kOutside);
    EXPECT_FALSE(fs.has(kRoot));
}

TEST(RemoveTree, ADirectorySwappedForAJunctionAfterTheListingIsRemovedAsItself) {
    fake::FileSystem fs;
    add_outside(fs);
    fs.add(kRoot + "\\a", kDirectory);
    fs.add(kRoot + "\\b.txt");
    // The root's listing shows "a" as a directory; by the time it is opened, a junction to the
    // system folder has taken its place.
    fs.before = [&](const std::string& call) {
        if (call != "open " + kRoot + "\\a") return;
        fs.take(kRoot + "\\a");
        fs.add_link(kRoot + "\\a", "C:\\Windows");
    };

    remove_tree_with(fs.open(kRoot));

    EXPECT_FALSE(fs.has(kRoot));
    EXPECT_EQ(outside(fs), kOutside);
    expect_never_went_through(fs, {kRoot + "\\a"});
}

TEST(RemoveTree, ReadOnlyIsClearedOnlyOnAnItemWithOneName) {
    for (const bool can_ignore_read_only : {true, false}) {
        SCOPED_TRACE(can_ignore_read_only);
        fake::FileSystem fs;
        fs.can_ignore_read_only = can_ignore_read_only;
        add_outside(fs);
        fs.add(kRoot + "\\read-only.txt", kFile | kAttributeReadOnly);
        // Users can make a name for a file they cannot change; the attribute is the file's.
        fs.add_hard_link(kRoot + "\\kernel32.dll", "C:\\Windows\\System32\\kernel32.dll");

        remove_tree_with(fs.open(kRoot));

        EXPECT_EQ(outside(fs), kOutside);
        EXPECT_FALSE(fs.has(kRoot + "\\read-only.txt"));
        // Where the name cannot go as it is, it stays with its folder.
        EXPECT_EQ(fs.has(kRoot + "\\kernel32.dll"), !can_ignore_read_only);
        EXPECT_EQ(fs.has(kRoot), !can_ignore_read_only);
        EXPECT_THAT(fs.calls, Not(Contains("set_attributes " + kRoot + "\\kernel32.dll")));
    }
}

TEST(RemoveTree, AnEntryThatCannotGoStaysAndEverythingElseGoes) {
    fake::FileSystem fs;
    fs.add(kRoot + "\\a\\1.txt");
    fs.add(kRoot + "\\a\\held.txt")->locked = true;
    fs.add(kRoot + "\\a\\3.txt", kFile | kAttributeReadOnly);
    fs.add(kRoot + "\\a\\sub\\x");
    fs.add(kRoot + "\\b\\y");
    fs.add(kRoot + "\\z");

    remove_tree_with(fs.open(kRoot));

    EXPECT_EQ(fs.tree(kRoot), (std::map<std::string, std::uint32_t>{
                                  {kRoot, kDirectory}, {kRoot + "\\a", kDirectory}, {kRoot + "\\a\\held.txt", kFile}}));
}

TEST(RemoveTree, ARootThatIsALinkLosesOnlyTheLink) {
    for (const auto& [target, directory] :
         {std::pair{std::string("C:\\Windows"), true}, std::pair{std::string("C:\\Windows\\win.ini"), false}}) {
        fake::FileSystem fs;
        add_outside(fs);
        fs.add_link(kRoot, target, directory);

        remove_tree_with(fs.open(kRoot));

        EXPECT_FALSE(fs.has(kRoot));
        EXPECT_EQ(outside(fs), kOutside);
        expect_never_went_through(fs, {kRoot});
    }
}

TEST(RemoveTree, AMissingRootIsFineAndAFileRootIsDeleted) {
    fake::FileSystem fs;
    add_outside(fs);
    remove_tree_with(fs.open(kRoot));
    EXPECT_EQ(fs.calls, std::vector<std::string>{"open " + kRoot});

    fs.add(kRoot, kFile | kAttributeReadOnly);
    remove_tree_with(fs.open(kRoot));
    EXPECT_FALSE(fs.has(kRoot));
    EXPECT_EQ(outside(fs), kOutside);
}

}  // namespace
}  // namespace quillon
