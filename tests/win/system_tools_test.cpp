// The tool runner against the recording fake tools of the throwaway prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "base/win/file_system_win.h"
#include "base/win/process_win.h"
#include "harness.h"
#include "shared/curl_win.h"
#include "shared/locations_win.h"
#include "shared/system_tools_win.h"
#include "tool_records.h"

using namespace quillon;
using fake_tools::console_windows;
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

// The failure says why: the tool's own exit code, or the system's code for a start that failed.
TEST(SystemTools, AFailureCarriesTheExitCodeOrTheReasonTheToolDidNotStart) {
    struct Case {
        const char* tool;
        int exit_code;  // of the fake; -1: left at 0
        CodeKind kind;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"netsh.exe", 1, CodeKind::exit_code, 1},
        {"netsh.exe", 128, CodeKind::exit_code, 128},
        {"no-such-tool.exe", -1, CodeKind::win32, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        if (c.exit_code >= 0) set_tool_exit_code("netsh", c.exit_code);
        const Status ran = run_system_tool(c.tool, std::vector<std::string>{"x"});
        ASSERT_FALSE(ran) << c.tool << " " << c.exit_code;
        EXPECT_EQ(ran.error().kind, c.kind) << c.tool << " " << c.exit_code;
        EXPECT_EQ(ran.error().code, c.code) << c.tool << " " << c.exit_code;
    }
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

// Started from Explorer, the setup program has no console of its own, and a console program it
// starts gets a new console, with a window, unless the start asks for none. This test process
// gives up its console to be in the same place; a start without the flag shows that a window
// would be seen.
TEST(SystemTools, NoChildShowsAConsoleWindowEvenWhenTheStarterHasNoConsole) {
    ASSERT_TRUE(FreeConsole() || GetLastError() == ERROR_INVALID_PARAMETER);
    const std::vector<std::string> none;

    EXPECT_TRUE(run_system_tool("netsh.exe", none));
    EXPECT_EQ(console_windows("netsh"), std::vector<bool>{false}) << "the tool runner";
    EXPECT_TRUE(run_program(system_tool_path("schtasks.exe"), none));
    EXPECT_EQ(console_windows("schtasks"), std::vector<bool>{false}) << "the bootstrapper's runner";
    // curl, and the build probe of a download, run with their output captured.
    fake_tools::serve("https://example.test/feed", "served");
    EXPECT_TRUE(run_curl(std::vector<std::string>{"https://example.test/feed"}, 1024));
    EXPECT_EQ(console_windows("curl"), std::vector<bool>{false}) << "curl";
    // The start of a downloaded setup program is not waited for.
    ASSERT_TRUE(start_detached(system_tool_path("taskkill.exe"), none));
    ASSERT_TRUE(e2e::wait_until([] { return !console_windows("taskkill").empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(console_windows("taskkill"), std::vector<bool>{false}) << "a program started without waiting";

    const std::string netsh = system_tool_path("netsh.exe");
    Launch with_window(netsh, none);
    with_window.flags = 0;
    const Result<Launched> shown = launch_process(with_window);
    ASSERT_TRUE(shown);
    WaitForSingleObject(shown->process.get(), INFINITE);
    EXPECT_EQ(console_windows("netsh"), (std::vector<bool>{false, true})) << "a start without CREATE_NO_WINDOW";
}
