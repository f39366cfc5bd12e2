// The tool runner against the recording fake tools of the throwaway prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/win/file_system_win.h"
#include "system_tools_win.h"
#include "locations_win.h"

using namespace quillon;

namespace {

std::vector<std::string> recorded(const std::string& tool) {
    auto bytes = read_whole_file("C:\\fake-tools\\" + tool + ".log");
    if (!bytes) return {};
    std::string text(bytes->begin(), bytes->end());
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

void set_exit_code(const std::string& tool, const std::string& code) {
    create_directories("C:\\fake-tools");
    write_whole_file("C:\\fake-tools\\" + tool + ".exitcode",
                     std::span(reinterpret_cast<const std::uint8_t*>(code.data()), code.size()));
}

}  // namespace

TEST(SystemTools, EachArgumentArrivesWhole) {
    const std::vector<std::string> args = {"advfirewall", "name=Quillon Host", "", "with \"quote\"", "C:\\dir with\\"};
    EXPECT_TRUE(run_system_tool("netsh.exe", args));
    ASSERT_EQ(recorded("netsh").size(), 1u);
    EXPECT_EQ(recorded("netsh")[0], "advfirewall\x1fname=Quillon Host\x1f\x1fwith \"quote\"\x1f" "C:\\dir with\\");
}

TEST(SystemTools, NoArgumentsRunsThePathAlone) {
    EXPECT_TRUE(run_system_tool("schtasks.exe", {}));
    EXPECT_EQ(recorded("schtasks"), std::vector<std::string>{""});
}

TEST(SystemTools, ANonZeroExitCodeIsFailure) {
    set_exit_code("netsh", "1");
    EXPECT_FALSE(run_system_tool("netsh.exe", std::vector<std::string>{"x"}));
    set_exit_code("netsh", "128");
    EXPECT_FALSE(run_system_tool("netsh.exe", std::vector<std::string>{"x"}));
    EXPECT_EQ(recorded("netsh").size(), 2u);
}

TEST(SystemTools, ToolsComeFromTheSystemFolderNotFromSystemRoot) {
    EXPECT_FALSE(run_system_tool("no-such-tool.exe", {}));
    // SystemRoot is the starting user's to set; the system's own answer is used.
    ASSERT_EQ(create_directories("C:\\nowhere\\System32"), 0u);
    const std::string planted = "not a program";
    ASSERT_EQ(write_whole_file("C:\\nowhere\\System32\\netsh.exe",
                               std::span(reinterpret_cast<const std::uint8_t*>(planted.data()), planted.size())),
              0u);
    SetEnvironmentVariableW(L"SystemRoot", L"C:\\nowhere");
    SetEnvironmentVariableW(L"windir", L"C:\\nowhere");
    EXPECT_EQ(system_tool_path("netsh.exe"), "C:\\windows\\system32\\netsh.exe");
    EXPECT_EQ(windows_dir(), "C:\\windows");
    EXPECT_TRUE(run_system_tool("netsh.exe", {}));
    EXPECT_EQ(recorded("netsh").size(), 1u);
}

TEST(Locations, TheEnvironmentDoesNotMoveThem) {
    SetEnvironmentVariableW(L"ProgramW6432", L"C:\\users\\Public\\Programs");
    SetEnvironmentVariableW(L"ProgramFiles", L"C:\\users\\Public\\Programs");
    SetEnvironmentVariableW(L"ProgramData", L"C:\\users\\Public\\Data");
    EXPECT_EQ(install_dir(), "C:\\Program Files\\Quillon Host");
    EXPECT_EQ(update_dir(), "C:\\Program Files\\Quillon Host\\Update");
    EXPECT_EQ(state_dir(), "C:\\ProgramData\\Quillon Host");
    EXPECT_EQ(start_menu_programs_dir(), "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
}
