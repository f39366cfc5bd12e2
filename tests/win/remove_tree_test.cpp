// The folder removal on real Win32 folders. Links cannot be made under Wine, so what happens to
// junctions and symbolic links, and to folders changed during the walk, is shown on an injected
// file system in tests/unit/remove_tree_test.cpp.
#include "base/win/remove_tree_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "test_files.h"

namespace quillon {
namespace {

const std::string kRoot = "C:\\tree-test";

void make_file(const std::string& path, DWORD attributes = 0) {
    ASSERT_TRUE(create_directories(path.substr(0, path.find_last_of('\\')))) << path;
    const std::string_view text = "content";
    ASSERT_TRUE(write_whole_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        << path;
    if (attributes) ASSERT_TRUE(SetFileAttributesW(to_wide(path).c_str(), attributes)) << path;
}

void make_folder(const std::string& path) {
    ASSERT_TRUE(create_directories(path)) << path;
}

// Win32 trims trailing dots and blanks and stops at MAX_PATH unless a path is given literally.
std::string literal(const std::string& path) {
    return "\\\\?\\" + path;
}

TEST(RemoveTree, RemovesNestedFoldersReadOnlyItemsAndAwkwardNames) {
    make_folder(kRoot + "\\a\\b\\c");
    make_file(kRoot + "\\top.txt");
    make_file(kRoot + "\\a\\read-only.txt", FILE_ATTRIBUTE_READONLY);
    make_file(kRoot + "\\a\\b\\c\\hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    make_folder(kRoot + "\\a\\empty");
    make_folder(kRoot + "\\locked-folder");
    make_file(kRoot + "\\locked-folder\\x.txt", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SetFileAttributesW(to_wide(kRoot + "\\locked-folder").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW(to_wide(literal(kRoot + "\\ends in a dot.")).c_str(), nullptr));
    make_file(literal(kRoot + "\\ends in a dot.\\ends in a blank "));
    std::string deep = kRoot + "\\deep";
    while (deep.size() < 400)
        deep += "\\folder-with-a-long-name";
    ASSERT_TRUE(create_directories(literal(deep)));
    make_file(literal(deep + "\\bottom.txt"));
    // Neighbours, one of them sharing the folder's name as a prefix.
    make_file("C:\\tree-test-neighbour\\keep.txt");
    make_file("C:\\tree-test.txt");

    remove_tree(kRoot);

    EXPECT_FALSE(path_exists(kRoot));
    EXPECT_TRUE(path_exists("C:\\tree-test-neighbour\\keep.txt"));
    EXPECT_TRUE(path_exists("C:\\tree-test.txt"));
}

TEST(RemoveTree, AFileHeldOpenStaysWithItsFoldersAndTheRestGoes) {
    make_file(kRoot + "\\a\\held.txt");
    make_file(kRoot + "\\a\\other.txt");
    make_file(kRoot + "\\a\\sub\\x.txt");
    make_file(kRoot + "\\b\\y.txt");
    make_file(kRoot + "\\z.txt");
    UniqueHandle held(CreateFileW(to_wide(kRoot + "\\a\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);

    remove_tree(kRoot);

    EXPECT_TRUE(path_exists(kRoot + "\\a\\held.txt"));
    for (const char* gone : {"\\a\\other.txt", "\\a\\sub", "\\b", "\\z.txt"})
        EXPECT_FALSE(path_exists(kRoot + gone)) << gone;

    held.reset();
    remove_tree(kRoot);
    EXPECT_FALSE(path_exists(kRoot));
}

TEST(RemoveTree, NeverChangesAFileElsewhereThroughAHardLink) {
    // Users can link to files they cannot change; attributes belong to the file, not the name.
    const std::string outside = "C:\\outside\\system.dll";
    make_file(outside, FILE_ATTRIBUTE_READONLY);
    make_folder(kRoot);
    ASSERT_TRUE(CreateHardLinkW(to_wide(kRoot + "\\link.dll").c_str(), to_wide(outside).c_str(), nullptr));
    make_file(kRoot + "\\other.txt");

    remove_tree(kRoot);

    EXPECT_TRUE(GetFileAttributesW(to_wide(outside).c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(read_whole_file(outside));
    EXPECT_FALSE(path_exists(kRoot + "\\other.txt"));
    // Whether the link's name itself could go depends on the system's support for deleting a
    // read-only name as it is.
    std::printf("hard link %s\n", path_exists(kRoot + "\\link.dll") ? "stays" : "removed");
}

TEST(RemoveTree, TakesAnyFormOfThePathAndAMissingFolderIsFine) {
    remove_tree("C:\\no-such-folder");
    remove_tree("C:\\no-such-folder\\below");
    remove_tree("");
    EXPECT_TRUE(path_exists("C:\\windows\\system32\\kernel32.dll"));

    make_file(kRoot + "\\sub\\a.txt");
    make_file(kRoot + "\\keep.txt");
    remove_tree("C:/tree-test/./sub/");
    EXPECT_FALSE(path_exists(kRoot + "\\sub"));
    EXPECT_TRUE(path_exists(kRoot + "\\keep.txt"));
}

}  // namespace
}  // namespace quillon
