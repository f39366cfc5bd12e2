// The state directory's markers on a real (Wine) file system. Links cannot be made under Wine,
// so what happens to junctions and symbolic links is shown in tests/unit/markers_test.cpp.
#include "update/markers_win.h"

#include "install/state_folder_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "shared/locations_win.h"
#include "test_files.h"

namespace quillon {
namespace {

void make_file(const std::string& path, DWORD attributes = 0) {
    ASSERT_TRUE(create_directories(path.substr(0, path.find_last_of('\\')))) << path;
    ASSERT_TRUE(write_whole_file(path, {})) << path;
    if (attributes) ASSERT_TRUE(SetFileAttributesW(to_wide(path).c_str(), attributes)) << path;
}

// Each case runs in a fresh prefix, where the state directory does not exist yet.
class StateMarkers : public testing::Test {
protected:
    const std::string state = state_dir();
    const std::string install_now = state + "\\install-now";
    const std::string manual_updates = state + "\\manual-updates";
};

TEST_F(StateMarkers, APlainInstallNowIsTakenAndManualUpdatesIsOnlyRead) {
    make_file(install_now);
    make_file(manual_updates);

    EXPECT_TRUE(manual_updates_chosen());
    EXPECT_TRUE(take_install_now());

    EXPECT_FALSE(path_exists(install_now));
    EXPECT_TRUE(path_exists(manual_updates));
    EXPECT_FALSE(take_install_now());
}

TEST_F(StateMarkers, AReadOnlyInstallNowIsTakenAndAFolderCountsAsManualUpdates) {
    make_file(install_now, FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(create_directories(manual_updates));

    EXPECT_TRUE(manual_updates_chosen());
    EXPECT_TRUE(take_install_now());

    EXPECT_FALSE(path_exists(install_now));
    EXPECT_TRUE(path_exists(manual_updates));
}

TEST_F(StateMarkers, AHardLinkToAFileElsewhereIsNeitherDeletedNorARequest) {
    make_file("C:\\markers-test\\elsewhere");
    ASSERT_TRUE(create_directories(state));
    ASSERT_TRUE(CreateHardLinkW(to_wide(install_now).c_str(), L"C:\\markers-test\\elsewhere", nullptr));
    EXPECT_FALSE(take_install_now());
    EXPECT_TRUE(path_exists(install_now));
}

TEST_F(StateMarkers, BothMarkersAreSeenWhileAnotherProgramHoldsTheStateDirectory) {
    make_file(install_now);
    make_file(manual_updates);
    // As a console whose working folder it is holds it: everything shared but deleting.
    UniqueHandle held(CreateFileW(to_wide(state).c_str(), FILE_TRAVERSE | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(held);
    // What such a holder refuses: an open of the folder that asks for delete access.
    ASSERT_EQ(CreateFileW(to_wide(state).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
              INVALID_HANDLE_VALUE);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    EXPECT_TRUE(manual_updates_chosen());
    EXPECT_TRUE(take_install_now());
    EXPECT_FALSE(path_exists(install_now));

    // The install's check of the state directory does not stop at the holder either.
    EXPECT_TRUE(create_state_directory());
    EXPECT_TRUE(path_exists(manual_updates));
}

TEST_F(StateMarkers, AMissingStateDirectoryOrAFileInItsPlaceHasNoMarkers) {
    EXPECT_FALSE(take_install_now());
    EXPECT_FALSE(manual_updates_chosen());

    make_file(state);
    EXPECT_FALSE(take_install_now());
    EXPECT_FALSE(manual_updates_chosen());
    EXPECT_TRUE(path_exists(state));
}

TEST_F(StateMarkers, TheStateDirectoryIsCreatedAndAnExistingOneIsKept) {
    EXPECT_TRUE(create_state_directory());
    EXPECT_EQ(GetFileAttributesW(to_wide(state).c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD{FILE_ATTRIBUTE_DIRECTORY});

    make_file(manual_updates);
    EXPECT_TRUE(create_state_directory());
    EXPECT_TRUE(manual_updates_chosen());
}

}  // namespace
}  // namespace quillon
