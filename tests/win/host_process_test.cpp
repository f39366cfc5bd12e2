// Finding, stopping and starting the host, with a recording program standing in for it and the
// recording taskkill of the throwaway prefix.
#include "host/host_process_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "harness.h"
#include "shared/locations_win.h"
#include "system_call_hook.h"
#include "system_text.h"
#include "test_files.h"
#include "tool_records.h"

using namespace quillon;

namespace {

bool wait_for_starts(std::size_t count) {
    // Generous: programs starting at once under Wine take over ten seconds on a busy machine.
    using namespace std::chrono_literals;
    return e2e::wait_until([&] { return fake_tools::recorded_starts().size() >= count; }, 60s);
}

// Puts the recording program at `path` (folders made as needed).
void place_recorder(const std::string& path) {
    (void)create_directories(path.substr(0, path.find_last_of('\\')));
    ASSERT_TRUE(CopyFileW(to_wide(e2e::windows_path(QUILLON_START_RECORDER)).c_str(), to_wide(path).c_str(), FALSE))
        << path;
}

// A program started by a test: its process handle and id.
struct Running {
    UniqueHandle process;
    DWORD id = 0;
};

bool has_ended(const Running& running) {
    return WaitForSingleObject(running.process.get(), 0) == WAIT_OBJECT_0;
}

Running create(const std::string& path) {
    std::wstring line = to_wide(build_command_line(path, {}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    Running running;
    if (!CreateProcessW(to_wide(path).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return running;
    CloseHandle(info.hThread);
    running.process.reset(info.hProcess);
    running.id = info.dwProcessId;
    return running;
}

// Starts the recording program and waits until it has recorded its start. Under load, Wine now
// and then ends a program while it starts, before a line of its own runs (a start never recorded
// failed a test here): such a start is made again, up to three times, and said on stderr.
Running start(const std::string& path) {
    using namespace std::chrono_literals;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::size_t before = fake_tools::recorded_starts().size();
        Running running = create(path);
        if (!running.process) return running;
        const auto recorded = [&] { return fake_tools::recorded_starts().size() > before; };
        // Still starting after a minute: the callers' own wait reports it.
        if (!e2e::wait_until([&] { return recorded() || has_ended(running); }, 60s) || recorded()) return running;
        DWORD code = 0;
        GetExitCodeProcess(running.process.get(), &code);
        std::fprintf(stderr, "quillon-test: %s ended (exit code %lu) before it recorded its start; starting it again\n",
                     path.c_str(), static_cast<unsigned long>(code));
    }
    return {};
}

void stop(const Running& running) {
    if (!running.process) return;
    TerminateProcess(running.process.get(), 0);
    WaitForSingleObject(running.process.get(), 5000);
}

// Ends the hosts that the code under test started itself.
void stop_all_hosts() {
    for (std::uint32_t id : find_host_processes()) {
        Running r;
        r.process.reset(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        stop(r);
    }
}

std::vector<std::string> update_log_texts() {
    std::vector<std::string> texts;
    for (const std::string& line : lines_of(join_path(update_dir(), "updates.log"))) {
        const std::size_t cut = line.find(": ");
        texts.push_back(cut == std::string::npos ? line : line.substr(cut + 2));
    }
    return texts;
}

// Wine hands out a user token to any caller; at the sign-in screen, or to an account without
// the right to ask, Windows refuses.
BOOL WINAPI refuse_user_token(ULONG, HANDLE* token) {
    *token = nullptr;
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}

}  // namespace

TEST(HostProcess, FindingMatchesTheHostImageInAnyCaseFromAnyFolderAndNothingElse) {
    const std::string hosts[] = {"C:\\Program Files\\Quillon Host\\Quillon Host.exe",
                                 "C:\\Elsewhere\\QUILLON HOST.EXE"};
    const std::string others[] = {"C:\\Other\\Quillon Host.exe.bak", "C:\\Other\\Quillon Host",
                                  "C:\\Third\\Quillon Host .exe", "C:\\Fourth\\Quillon Hosts.exe"};
    std::vector<Running> running;
    std::vector<std::uint32_t> expected;
    for (const std::string& path : hosts) {
        place_recorder(path);
        running.push_back(start(path));
        ASSERT_TRUE(running.back().process) << path;
        expected.push_back(running.back().id);
    }
    for (const std::string& path : others) {
        place_recorder(path);
        running.push_back(start(path));
        ASSERT_TRUE(running.back().process) << path;
    }
    ASSERT_TRUE(wait_for_starts(std::size(hosts) + std::size(others)));

    std::vector<std::uint32_t> found = find_host_processes();
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    for (const Running& r : running)
        stop(r);
}

TEST(HostProcess, FindingNoHostGivesAnEmptyList) {
    EXPECT_TRUE(find_host_processes().empty());
}

TEST(HostProcess, StoppingWithNoHostRunningRunsNothingAndDoesNotPause) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(stop_host());
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::milliseconds(700));
    EXPECT_TRUE(fake_tools::tool_calls("taskkill").empty());
}

TEST(HostProcess, StoppingEndsEveryHostWithOneTaskkillThenPauses) {
    const std::string paths[] = {"C:\\Program Files\\Quillon Host\\Quillon Host.exe",
                                 "C:\\Elsewhere\\quillon host.exe"};
    std::vector<Running> running;
    for (const std::string& path : paths) {
        place_recorder(path);
        running.push_back(start(path));
        ASSERT_TRUE(running.back().process);
    }
    ASSERT_TRUE(wait_for_starts(2));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop_host());
    const auto took = std::chrono::steady_clock::now() - before;

    EXPECT_EQ(fake_tools::tool_calls("taskkill"),
              (std::vector<std::vector<std::string>>{{"/F", "/IM", "Quillon Host.exe"}}));
    for (const Running& r : running)
        EXPECT_TRUE(has_ended(r));
    EXPECT_GE(took, std::chrono::milliseconds(700));
    EXPECT_TRUE(find_host_processes().empty());
    for (const Running& r : running)
        stop(r);
}

TEST(HostProcess, StoppingIgnoresAFailingTaskkill) {
    const std::string path = "C:\\Program Files\\Quillon Host\\Quillon Host.exe";
    place_recorder(path);
    Running host = start(path);
    ASSERT_TRUE(wait_for_starts(1));
    // The tool is missing: the answer is still "a host was running".
    ASSERT_TRUE(DeleteFileW(to_wide(system_tool_path("taskkill.exe")).c_str()));
    EXPECT_TRUE(stop_host());
    EXPECT_FALSE(has_ended(host));
    stop(host);
}

TEST(HostProcess, StartingInTheUserSessionRunsTheProgramInItsFolderWithThePathQuotedAndTheArgumentAsIs) {
    const std::string path = "C:\\Program Files\\Quillon Host\\Quillon Host.exe";
    place_recorder(path);
    EXPECT_TRUE(start_host_in_user_session(path, "--background"));
    // The argument is not quoted or escaped, even with a blank in it.
    EXPECT_TRUE(start_host_in_user_session(path, "--two words"));
    ASSERT_TRUE(wait_for_starts(2));

    std::vector<fake_tools::RecordedStart> starts = fake_tools::recorded_starts();
    std::sort(starts.begin(), starts.end(),
              [](const auto& a, const auto& b) { return a.command_line < b.command_line; });
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].command_line, "\"C:\\Program Files\\Quillon Host\\Quillon Host.exe\" --background");
    EXPECT_EQ(starts[1].command_line, "\"C:\\Program Files\\Quillon Host\\Quillon Host.exe\" --two words");
    for (const auto& s : starts) {
        EXPECT_EQ(s.module, path);
        EXPECT_EQ(s.directory, "C:\\Program Files\\Quillon Host");
    }
    EXPECT_TRUE(update_log_texts().empty());
    stop_all_hosts();
}

TEST(HostProcess, StartingInTheUserSessionAProgramAtTheRootRunsInTheRoot) {
    const std::string path = "C:\\Quillon Host.exe";
    place_recorder(path);
    EXPECT_TRUE(start_host_in_user_session(path, "--background"));
    ASSERT_TRUE(wait_for_starts(1));
    EXPECT_EQ(fake_tools::recorded_starts()[0].directory, "C:\\");
    stop_all_hosts();
}

TEST(HostProcess, StartingInTheUserSessionAMissingProgramIsLoggedWithTheSystemTextAndCode) {
    (void)create_directories("C:\\Program Files\\Quillon Host");
    EXPECT_FALSE(start_host_in_user_session("C:\\Program Files\\Quillon Host\\Quillon Host.exe", "--background"));
    EXPECT_EQ(update_log_texts(),
              std::vector<std::string>{"couldn't reopen Quillon Host: " + system_text(2) + " (0x80070002)"});
    EXPECT_TRUE(fake_tools::recorded_starts().empty());
}

TEST(HostProcess, StartingWithNobodySignedInNothingStartsAndTheLogSaysSo) {
    const std::string path = "C:\\Program Files\\Quillon Host\\Quillon Host.exe";
    place_recorder(path);
    {
        test_hooks::SystemCallHook no_user("WTSQueryUserToken", reinterpret_cast<void*>(&refuse_user_token));
        EXPECT_FALSE(start_host_in_user_session(path, "--background"));
    }
    EXPECT_EQ(update_log_texts(),
              std::vector<std::string>{"nobody is signed in at the PC; Quillon Host opens at their next sign-in"});
    // A process, had one been made, would exist by now.
    EXPECT_TRUE(find_host_processes().empty());
}
