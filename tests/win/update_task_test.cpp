// Registering the update task, with the recording fake schtasks.exe of the throwaway prefix in
// System32.
#include "install/update_task_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "golden.h"
#include "product/product.h"
#include "shared/locations_win.h"
#include "test_files.h"
#include "tool_records.h"

namespace quillon {
namespace {

using fake_tools::recorded_task_files;
using fake_tools::set_tool_exit_code;
using fake_tools::tool_calls;

constexpr std::string_view kInstallDir = "C:\\Program Files\\Quillon Host";
constexpr std::string_view kSetupCopy = "C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe";

std::string updates_log_path() {
    return join_path(update_dir(), "updates.log");
}

const std::string kDefinitionPath = "C:\\Program Files\\Quillon Host\\Update\\Quillon Host Updates.xml";

TEST(UpdateTask, RegistersTheDefinitionFromTheUpdateFolderAndDeletesItAfterwards) {
    // Nothing of the install exists yet: the update folder is created for the definition.
    ASSERT_FALSE(path_exists(kInstallDir));
    register_update_task(kSetupCopy);

    const std::vector<std::vector<std::string>> expected = {
        {"/Create", "/TN", "Quillon Host Updates", "/XML", kDefinitionPath, "/F"}};
    EXPECT_EQ(tool_calls("schtasks"), expected);

    // The copy the fake schtasks kept is what it read: the definition for this setup copy.
    const std::vector<std::string> kept = recorded_task_files();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], golden::read("update_task.xml"));

    EXPECT_FALSE(path_exists(kDefinitionPath));
    EXPECT_FALSE(path_exists(updates_log_path()));
}

TEST(UpdateTask, AFailingSchtasksIsLoggedAndTheDefinitionStillDeleted) {
    set_tool_exit_code("schtasks", 1);
    register_update_task(kSetupCopy);

    EXPECT_EQ(tool_calls("schtasks").size(), 1u);
    EXPECT_FALSE(path_exists(kDefinitionPath));
    const auto log = read_shared_file(updates_log_path());
    ASSERT_TRUE(log);
    const std::string line = "build " + std::to_string(kBuildNumber) + ": couldn't register the update task\n";
    ASSERT_GE(log->size(), line.size());
    EXPECT_EQ(log->substr(log->size() - line.size()), line);
    EXPECT_EQ(std::count(log->begin(), log->end(), '\n'), 1);
}

TEST(UpdateTask, AnUnwritableDefinitionMeansNoSchtasksAndNoLogLine) {
    // A folder in the definition's place makes the file impossible to create; the update folder
    // itself stays writable, so a log line would show up if one were written.
    ASSERT_TRUE(create_directories(kDefinitionPath));
    set_tool_exit_code("schtasks", 1);
    register_update_task(kSetupCopy);

    EXPECT_TRUE(tool_calls("schtasks").empty());
    EXPECT_FALSE(path_exists(updates_log_path()));
}

}  // namespace
}  // namespace quillon
