/*
 * Exercises the two marker checks in the state directory against a fake file system.
 * take_install_now reports and deletes an install-now request, and manual_updates_chosen only
 * reports whether manual-updates exists. Each test builds a tree, opens the state directory with
 * look access, and afterwards compares fs.tree snapshots and the recorded fs.calls to show what
 * was and was not touched. Files outside the state directory are what a user could point a link
 * at, and they must come through unchanged.
 */
#include "update/markers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fake_items.h"

namespace quillon {
namespace {

using fake::kDirectory;
using fake::kFile;

// kState is the directory every look() opens; the two markers sit directly inside it.
const std::string kState = "C:\\ProgramData\\Quillon Host";
const std::string kInstallNow = kState + "\\install-now";
const std::string kManualUpdates = kState + "\\manual-updates";

// Files the user cannot change, and a folder of theirs with markers in it.
void add_outside(fake::FileSystem& fs) {
    // The read-only system file is the target that links point at; its attributes and link count
    // show whether a marker operation reached through to it.
    fs.add("C:\\Windows\\System32\\config\\SAM", kFile | kAttributeReadOnly);
    fs.add("C:\\Users\\user\\folder\\install-now");
    fs.add("C:\\Users\\user\\folder\\manual-updates");
}

// The expected snapshot of what add_outside creates, the user folder included as a directory; any
// difference means a marker operation escaped the state directory.
const std::map<std::string, std::uint32_t> kOutside = {
    {"C:\\Users\\user\\folder", kDirectory},
    {"C:\\Users\\user\\folder\\install-now", kFile},
    {"C:\\Users\\user\\folder\\manual-updates", kFile},
    {"C:\\Windows\\System32\\config\\SAM", kFile | kAttributeReadOnly},
};

// Merges the trees of the system file and the user folder, so one comparison with kOutside covers
// everything outside the state directory.
std::map<std::string, std::uint32_t> outside(const fake::FileSystem& fs) {
    auto found = fs.tree("C:\\Windows\\System32\\config\\SAM");
    found.merge(fs.tree("C:\\Users\\user\\folder"));
    return found;
}

// The run opens the state directory only to look, as the Windows side does.
std::unique_ptr<OpenedItem> look(fake::FileSystem& fs, const std::string& path) {
    return fs.open(path, Access::look);
}

// Each case puts the same kind of entry under both marker names. install-now is taken only when it
// is a regular file with a single name; directories, symbolic links, junctions and hard-linked
// files are refused and left in place. manual-updates counts for any entry that exists.
TEST(Markers, InstallNowCountsOnlyAsAPlainFileWithOneNameAndManualUpdatesAsAnyEntry) {
    struct Case {
        const char* what;
        std::function<void(fake::FileSystem&, const std::string&)> make;
        bool install_now_taken;
        bool manual_updates_counts;
    };
    const Case cases[] = {
        {"a plain file", [](fake::FileSystem& fs, const std::string& path) { fs.add(path); }, true, true},
        {"no file", [](fake::FileSystem&, const std::string&) {}, false, false},
        {"a directory", [](fake::FileSystem& fs, const std::string& path) { fs.add(path, kDirectory); }, false, true},
        {"a symbolic link to a file",
         [](fake::FileSystem& fs, const std::string& path) {
             fs.add_link(path, "C:\\Windows\\System32\\config\\SAM", false);
         },
         false, true},
        {"a junction",
         [](fake::FileSystem& fs, const std::string& path) { fs.add_link(path, "C:\\Users\\user\\folder"); }, false,
         true},
        {"a hard link to a system file",
         [](fake::FileSystem& fs, const std::string& path) {
             fs.add_hard_link(path, "C:\\Windows\\System32\\config\\SAM");
         },
         false, true},
        {"a file with a second name elsewhere",
         [](fake::FileSystem& fs, const std::string& path) {
             fs.add(path);
             // The marker is a new regular file, but this second name outside the state directory
             // gives it two links, which is enough to refuse it.
             fs.add_hard_link("C:\\Users\\user\\other-name", path);
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FileSystem fs;
        add_outside(fs);
        fs.add(kState, kDirectory);
        c.make(fs, kInstallNow);
        c.make(fs, kManualUpdates);
        // The snapshot is taken before either call, so the later comparison shows exactly what the
        // calls removed.
        const auto before = fs.tree(kState);

        // Each call gets its own handle from look, and the temporary unique_ptr frees that handle
        // at the end of the statement.
        EXPECT_EQ(manual_updates_chosen(look(fs, kState).get()), c.manual_updates_counts);
        EXPECT_EQ(take_install_now(look(fs, kState).get()), c.install_now_taken);

        auto expected = before;
        if (c.install_now_taken) expected.erase(kInstallNow);
        EXPECT_EQ(fs.tree(kState), expected);  // only a taken request is gone; manual-updates stays
        EXPECT_EQ(outside(fs), kOutside);
        // No attributes are changed in these cases, whether the marker is taken or refused.
        EXPECT_THAT(fs.calls, ::testing::Not(::testing::Contains(::testing::StartsWith("set_attributes"))));
        // Only the marker that is deleted is opened to change.
        EXPECT_THAT(fs.calls, ::testing::Not(::testing::Contains("open " + kState)));
        EXPECT_THAT(fs.calls, ::testing::Not(::testing::Contains("open " + kManualUpdates)));
    }
}

TEST(Markers, AReadOnlyInstallNowIsARequestAndIsDeleted) {
    // Windows from 1809 deletes a read-only name as it is; older ones and other file systems need
    // the attribute cleared first, through the marker's own handle.
    for (const bool can_ignore_read_only : {true, false}) {
        SCOPED_TRACE(can_ignore_read_only);
        fake::FileSystem fs;
        fs.can_ignore_read_only = can_ignore_read_only;
        // The marker is read-only; whichever way the fake handles that, the last recorded call
        // must be its removal.
        fs.add(kInstallNow, kFile | kAttributeReadOnly);

        EXPECT_TRUE(take_install_now(look(fs, kState).get()));

        EXPECT_FALSE(fs.has(kInstallNow));
        EXPECT_EQ(fs.calls.back(), "remove " + kInstallNow);
    }
}

TEST(Markers, AStateDirectoryHeldOpenByAnotherProgramStillShowsBothMarkers) {
    // A console whose working folder it is holds it without delete sharing.
    fake::FileSystem fs;
    fs.add(kInstallNow);
    fs.add(kManualUpdates);
    // held marks the directory as open elsewhere; the look handle must still be granted and both
    // markers read through it.
    fs.find(kState)->held = true;

    EXPECT_TRUE(manual_updates_chosen(look(fs, kState).get()));
    EXPECT_TRUE(take_install_now(look(fs, kState).get()));
    EXPECT_FALSE(fs.has(kInstallNow));
}

TEST(Markers, AStateDirectoryThatIsALinkOrAFileHasNoMarkers) {
    for (const bool is_link : {true, false}) {
        SCOPED_TRACE(is_link);
        fake::FileSystem fs;
        add_outside(fs);
        // A link in the state directory's place points into the user folder, whose own markers
        // must be neither reported nor deleted; a plain file in its place has no entries at all.
        if (is_link)
            fs.add_link(kState, "C:\\Users\\user\\folder");
        else
            fs.add(kState);

        EXPECT_FALSE(manual_updates_chosen(look(fs, kState).get()));
        EXPECT_FALSE(take_install_now(look(fs, kState).get()));
        EXPECT_EQ(outside(fs), kOutside);
        EXPECT_TRUE(fs.has(kState));
    }
    // A null handle, as when the state directory cannot be opened, means neither marker is
    // present.
    EXPECT_FALSE(manual_updates_chosen(nullptr));
    EXPECT_FALSE(take_install_now(nullptr));
}

TEST(Markers, TheCheckedMarkerIsTheOneDeletedEvenWhenALinkTakesItsName) {
    fake::FileSystem fs;
    add_outside(fs);
    fs.add(kInstallNow);
    // While the marker is being checked, the user renames it and puts a hard link to a system file
    // under its name.
    fs.before = [&](const std::string& call) {
        // The hook fires just before the info call on the marker's path, so the swap lands after
        // the marker is opened and before it is deleted.
        if (call != "info " + kInstallNow) return;
        fs.move(kInstallNow, kState + "\\renamed");
        fs.add_hard_link(kInstallNow, "C:\\Windows\\System32\\config\\SAM");
    };

    // The request still counts, and the renamed file, the one checked, is deleted through its own
    // handle; the hard link now under the marker's name survives, and the system file keeps both
    // of its links.
    EXPECT_TRUE(take_install_now(look(fs, kState).get()));

    EXPECT_FALSE(fs.has(kState + "\\renamed"));
    EXPECT_TRUE(fs.has(kInstallNow));
    EXPECT_EQ(fs.find("C:\\Windows\\System32\\config\\SAM")->links, 2u);
    EXPECT_EQ(outside(fs), kOutside);
}

}  // namespace
}  // namespace quillon
