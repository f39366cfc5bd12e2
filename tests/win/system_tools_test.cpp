// The tool runner against the recording fake tools of the throwaway prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locations_win.h"
#include "system_tools_win.h"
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

TEST(SystemTools, ToolsComeFromSystemRootOnly) {
    EXPECT_FALSE(run_system_tool("no-such-tool.exe", {}));
    // A tool elsewhere on PATH is never found: the System32 of SystemRoot is the only place.
    SetEnvironmentVariableW(L"SystemRoot", L"C:\\nowhere");
    EXPECT_FALSE(run_system_tool("netsh.exe", {}));
    EXPECT_TRUE(tool_calls("netsh").empty());
    EXPECT_EQ(system_tool_path("netsh.exe"), "C:\\nowhere\\System32\\netsh.exe");
    SetEnvironmentVariableW(L"SystemRoot", nullptr);
    EXPECT_EQ(system_tool_path("netsh.exe"), "C:\\Windows\\System32\\netsh.exe");
}
