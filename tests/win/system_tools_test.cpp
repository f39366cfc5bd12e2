// The tool runner against the recording fake tools of the throwaway prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "base/win/file_system_win.h"
#include "services/locations_win.h"
#include "services/system_tools_win.h"
#include "tool_records.h"

using namespace quillon;
using fake_tools::set_tool_exit_code;
using fake_tools::tool_calls;

using Calls = std::vector<std::vector<std::string>>;

TEST(SystemTools, EachArgumentArrivesWhole) {
    const std::vector<std::string> args = {"advfirewall", "name=Quillon Host", "", "with \"quote\"", "C:\\dir with\\"};
    EXPECT_TRUE(run_system_tool("netsh.exe", args));
    EXPECT_EQ(tool_calls("netsh"), Calls{args});
}

TEST(SystemTools, NoArgumentsRunsThePathAlone) {
    EXPECT_TRUE(run_system_tool("schtasks.exe", {}));
    EXPECT_EQ(tool_calls("schtasks"), Calls{std::vector<std::string>{}});
}

TEST(SystemTools, ANonZeroExitCodeIsFailure) {
    set_tool_exit_code("netsh", 1);
    EXPECT_FALSE(run_system_tool("netsh.exe", std::vector<std::string>{"x"}));
    set_tool_exit_code("netsh", 128);
    EXPECT_FALSE(run_system_tool("netsh.exe", std::vector<std::string>{"x"}));
    EXPECT_EQ(tool_calls("netsh").size(), 2u);
}

TEST(SystemTools, ToolsComeFromTheSystemFolderNotFromSystemRoot) {
    EXPECT_FALSE(run_system_tool("no-such-tool.exe", {}));
    // SystemRoot is the starting user's to set; the system's own answer is used.
    ASSERT_TRUE(create_directories("C:\\nowhere\\System32"));
    const std::string planted = "not a program";
    ASSERT_TRUE(write_whole_file("C:\\nowhere\\System32\\netsh.exe",
                                 std::span(reinterpret_cast<const std::uint8_t*>(planted.data()), planted.size())));
    SetEnvironmentVariableW(L"SystemRoot", L"C:\\nowhere");
    SetEnvironmentVariableW(L"windir", L"C:\\nowhere");
    EXPECT_EQ(system_tool_path("netsh.exe"), "C:\\windows\\system32\\netsh.exe");
    EXPECT_EQ(windows_dir(), "C:\\windows");
    EXPECT_TRUE(run_system_tool("netsh.exe", {}));
    EXPECT_EQ(tool_calls("netsh").size(), 1u);
}
