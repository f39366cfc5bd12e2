// The process launcher and the captured run, with ping.exe and the fake curl.exe of the
// throwaway prefix as children.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "base/win/process_win.h"
#include "shared/locations_win.h"

using namespace quillon;

namespace {

const std::vector<std::string> kLongPing = {"-n", "30", "127.0.0.1"};

// Whether `child` holds, under the same value, the very event that `ours` is: a handle it
// inherited keeps its value, and a copy of it follows the event's state.
bool child_holds(HANDLE child, HANDLE ours) {
    UniqueHandle copy;
    if (!DuplicateHandle(child, ours, GetCurrentProcess(), copy.put(), 0, FALSE, DUPLICATE_SAME_ACCESS)) return false;
    SetEvent(ours);
    const bool follows_set = WaitForSingleObject(copy.get(), 0) == WAIT_OBJECT_0;
    ResetEvent(ours);
    const bool follows_reset = WaitForSingleObject(copy.get(), 0) == WAIT_TIMEOUT;
    return follows_set && follows_reset;
}

void end(HANDLE process) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
}

}  // namespace

TEST(Launcher, AChildInheritsItsStandardHandlesAndNothingElseOfOurs) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    UniqueHandle stray(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    UniqueHandle output(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(stray && output);
    const std::string ping = system_tool_path("ping.exe");

    // What any child created with inheritance gets, to show that the check sees it.
    {
        std::wstring line = L"\"" + to_wide(ping) + L"\" -n 30 127.0.0.1";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(to_wide(ping).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                   nullptr, nullptr, &startup, &info));
        UniqueHandle process(info.hProcess), thread(info.hThread);
        EXPECT_TRUE(child_holds(process.get(), stray.get()));
        end(process.get());
    }

    Launch launch(ping, kLongPing);
    launch.std_output = output.get();
    launch.std_error = output.get();
    const Result<Launched> child = launch_process(launch);
    ASSERT_TRUE(child) << error_text(child.error());
    EXPECT_FALSE(child_holds(child->process.get(), stray.get()));
    end(child->process.get());
}

TEST(Launcher, AProgramThatCannotStartGivesItsErrorAndNoHandles) {
    const Result<Launched> child = launch_process(Launch("C:\\nowhere\\missing.exe", {}));
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().kind, CodeKind::win32);
    EXPECT_EQ(child.error().code, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Launcher, AChildStartsInTheSystemFolderNotInOurs) {
    // Ours as when the setup is started from a user's downloads, where a child would look first
    // for a library it finds nowhere else.
    const std::string downloads = "C:\\users\\Public\\Downloads\\launcher-test";
    ASSERT_TRUE(create_directories(downloads));
    wchar_t before[MAX_PATH]{};
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(to_wide(downloads).c_str()));
    const std::vector<std::string> print_folder = {"/d", "/c", "cd"};
    const auto run = run_captured(system_tool_path("cmd.exe"), print_folder, 10000, 4096);
    SetCurrentDirectoryW(before);

    ASSERT_TRUE(run);
    std::string printed(run->output.begin(), run->output.end());
    while (!printed.empty() && (printed.back() == '\r' || printed.back() == '\n'))
        printed.pop_back();
    wchar_t system[MAX_PATH]{};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    EXPECT_EQ(printed, from_wide(system));
}

TEST(CapturedRun, AChildStillRunningAtTheLimitIsEnded) {
    const auto run = run_captured(system_tool_path("ping.exe"), kLongPing, 300, 4096);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->end, RunEnd::timed_out);
    EXPECT_NE(run->exit_code, 0u);
}

TEST(CapturedRun, AProgramThatCannotStartReportsItsError) {
    const Result<CapturedRun> run = run_captured("C:\\nowhere\\missing.exe", {}, INFINITE, 4096);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, CodeKind::win32);
    EXPECT_NE(run.error().code, 0u);
}

TEST(CapturedRun, AChildWritingMoreThanTheLimitIsEndedWithTheOutputBounded) {
    // The fake curl.exe prints what it serves; 8 MB of it against a limit of 100 kB.
    const std::string path = "C:\\fake-web\\example.test\\big";
    ASSERT_TRUE(create_directories("C:\\fake-web\\example.test"));
    const std::vector<std::uint8_t> body(8 << 20, 'x');
    ASSERT_TRUE(write_whole_file(path, body));
    const std::vector<std::string> args = {"https://example.test/big"};

    const auto bounded = run_captured(system_tool_path("curl.exe"), args, INFINITE, 100 * 1000);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->end, RunEnd::over_limit);
    EXPECT_LE(bounded->output.size(), 100u * 1000u);
    EXPECT_NE(bounded->exit_code, 0u);

    const auto whole = run_captured(system_tool_path("curl.exe"), args, INFINITE, body.size());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->end, RunEnd::exited);
    EXPECT_EQ(whole->exit_code, 0u);
    EXPECT_EQ(whole->output, body);
}
