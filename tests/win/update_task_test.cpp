// Registering the update task, with the recording fake schtasks.exe of the throwaway prefix in
// System32.
#include "install/update_task_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "golden.h"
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
    {
        const Result<UpdateTaskDefinition> definition = write_update_task_definition(kSetupCopy);
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->path(), kDefinitionPath);
        EXPECT_TRUE(register_update_task(*definition));
        EXPECT_TRUE(path_exists(kDefinitionPath)) << "deleted while its owner lives";
    }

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

// Whether a refused task is logged is the install's to decide: the registration only says why.
TEST(UpdateTask, AFailingSchtasksIsItsExitCodeAndTheDefinitionIsStillDeleted) {
    set_tool_exit_code("schtasks", 1);
    {
        const Result<UpdateTaskDefinition> definition = write_update_task_definition(kSetupCopy);
        ASSERT_TRUE(definition);
        const Status registered = register_update_task(*definition);
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.error().kind, CodeKind::exit_code);
        EXPECT_EQ(registered.error().code, 1u);
    }
    EXPECT_EQ(tool_calls("schtasks").size(), 1u);
    EXPECT_FALSE(path_exists(kDefinitionPath));
    EXPECT_FALSE(path_exists(updates_log_path()));
}

TEST(UpdateTask, AnUnwritableDefinitionIsAFailureWithTheSystemsCode) {
    // A folder in the definition's place makes the file impossible to create.
    ASSERT_TRUE(create_directories(kDefinitionPath));
    const Result<UpdateTaskDefinition> definition = write_update_task_definition(kSetupCopy);
    ASSERT_FALSE(definition);
    EXPECT_EQ(definition.error().kind, CodeKind::win32);
    EXPECT_EQ(definition.error().code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(path_exists(kDefinitionPath)) << "the folder in its place is not the definition's to delete";
    EXPECT_TRUE(tool_calls("schtasks").empty());
}

}  // namespace
}  // namespace quillon
