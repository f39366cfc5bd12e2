// What an ordinary user can do to the setup program that runs with full rights: swap the file it
// runs from, point its environment at folders of their own, feed it text that forges log lines.
// Each case is the attack as the user would make it; the assertions are what must not happen.
#include <windows.h>

#include <build_config.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "harness.h"

using namespace e2e;
using namespace std::chrono_literals;
using quillon::to_wide;
using quillon::UniqueHandle;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

const std::string kSetupCopy = "C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe";
const std::string kShortcut = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon Host.lnk";
const std::string kStartLog = "C:\\fake-tools\\started.log";
const std::string kStandinLog = "C:\\ProgramData\\Quillon Host Standin\\host.log";
const std::string kDownloads = "C:\\users\\Public\\Downloads";
const std::string kDownloadedSetup = kDownloads + "\\Quillon-Host-Setup.exe";

bool same_bytes(const std::string& a, const std::string& b) {
    const auto x = read_file(a), y = read_file(b);
    return x && y && *x == *y;
}

// The task definitions are UTF-16LE with a byte-order mark; ASCII is enough to look for a path.
std::string ascii_of_utf16(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += bytes[i];
    return text;
}

// Starts a program with this process's environment, some variables replaced.
HANDLE start_with_environment(const std::string& program, const std::map<std::wstring, std::wstring>& replaced) {
    std::wstring block;
    const wchar_t* own = GetEnvironmentStringsW();
    for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        const std::size_t equals = text.find(L'=', 1);
        bool replace = false;
        for (const auto& [name, value] : replaced)
            replace = replace || (equals == name.size() && CompareStringOrdinal(text.c_str(), static_cast<int>(equals),
                                                                                name.c_str(), -1, TRUE) == CSTR_EQUAL);
        if (!replace) block += text + L'\0';
    }
    FreeEnvironmentStringsW(const_cast<wchar_t*>(own));
    for (const auto& [name, value] : replaced)
        block += name + L"=" + value + L'\0';
    block += L'\0';

    std::wstring line = to_wide(quillon::build_command_line(program, {}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(to_wide(program).c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), nullptr, &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

DWORD wait_for_exit(HANDLE process) {
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
    return code;
}

// Starts the setup program from a user's Downloads folder and, while the install is held, renames
// the running program and lets `drop` put another file at its path; `exit_code` is the install's.
void install_dropping_at_the_running_path(const std::function<bool(const std::string& path)>& drop, DWORD& exit_code) {
    pretend_webview2_present();
    // The setup program as a user downloaded it, into a folder the user can write.
    make_directories(kDownloads);
    ASSERT_TRUE(CopyFileW(to_wide(setup_exe()).c_str(), to_wide(kDownloadedSetup).c_str(), FALSE));
    // A running host makes the install stop it first; the stand-in taskkill then holds the
    // install there until the swap is done.
    make_directories("C:\\Elsewhere");
    ASSERT_TRUE(
        CopyFileW(to_wide(windows_path(QUILLON_START_RECORDER)).c_str(), L"C:\\Elsewhere\\Quillon Host.exe", FALSE));
    UniqueHandle host(start("C:\\Elsewhere\\Quillon Host.exe", {}));
    ASSERT_TRUE(host);
    ASSERT_TRUE(wait_until([] { return running(L"Quillon Host.exe") == 1; }, 20s));
    write_file("C:\\fake-tools\\taskkill.hold", "");

    UniqueHandle install(start(kDownloadedSetup, {}));
    ASSERT_TRUE(install);
    ASSERT_TRUE(wait_until([] { return !tool_calls("taskkill").empty(); }, 60s));
    // The running program can be renamed, and the freed name taken by another file.
    const bool swapped = MoveFileW(to_wide(kDownloadedSetup).c_str(), to_wide(kDownloads + "\\renamed.exe").c_str()) &&
                         drop(kDownloadedSetup);
    DeleteFileW(L"C:\\fake-tools\\taskkill.hold");
    ASSERT_TRUE(swapped);
    exit_code = wait_for_exit(install.get());
}

}  // namespace

TEST(HostileUser, RenamesTheRunningSetupAndDropsAnotherFileAtItsPathDuringAnInstall) {
    DWORD exit_code = 0;
    ASSERT_NO_FATAL_FAILURE(install_dropping_at_the_running_path(
        [](const std::string& path) {
            return CopyFileW(L"C:\\windows\\system32\\netsh.exe", to_wide(path).c_str(), TRUE) != FALSE;
        },
        exit_code));
    EXPECT_EQ(exit_code, 0u);

    const auto dropped = read_file(kDownloadedSetup);
    ASSERT_TRUE(dropped);
    const auto copy = read_file(kSetupCopy);
    EXPECT_FALSE(copy && *copy == *dropped) << "the dropped file became the setup copy";
    if (copy) {
        EXPECT_TRUE(same_bytes(kSetupCopy, setup_exe())) << "the setup copy is not the genuine program";
    } else {
        EXPECT_THAT(update_log(), ElementsAre(StartsWith("couldn't copy the setup program: ")));
    }
}

TEST(HostileUser, PointsTheLocationVariablesAtFoldersOfTheirOwn) {
    pretend_webview2_present();
    // Folders a user can write, laid out like the system's, with planted programs where the
    // setup program would start its tools and explorer from.
    const std::string own = "C:\\users\\Public\\Own";
    const std::string planted = windows_path(QUILLON_START_RECORDER);
    make_directories(own + "\\Windows\\System32");
    for (const char* tool : {"netsh.exe", "schtasks.exe", "taskkill.exe", "curl.exe", "cmd.exe"})
        ASSERT_TRUE(CopyFileW(to_wide(planted).c_str(), to_wide(own + "\\Windows\\System32\\" + tool).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(to_wide(planted).c_str(), to_wide(own + "\\Windows\\explorer.exe").c_str(), FALSE));
    make_directories(own + "\\Program Files");
    make_directories(own + "\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
    make_directories(own + "\\Temp");
    const std::map<std::wstring, std::wstring> variables = {
        {L"SystemRoot", to_wide(own + "\\Windows")},
        {L"windir", to_wide(own + "\\Windows")},
        {L"ProgramW6432", to_wide(own + "\\Program Files")},
        {L"ProgramFiles", to_wide(own + "\\Program Files")},
        {L"ProgramData", to_wide(own + "\\ProgramData")},
        {L"TEMP", to_wide(own + "\\Temp")},
        {L"TMP", to_wide(own + "\\Temp")},
    };
    // Both ways a user's settings reach an elevated run: the profile's environment and the
    // environment the program is started with.
    for (const auto& [name, value] : variables)
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", name.c_str(), REG_SZ, value.c_str(),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    UniqueHandle install(start_with_environment(setup_exe(), variables));
    ASSERT_TRUE(install);
    EXPECT_EQ(wait_for_exit(install.get()), 0u);

    // Install folder, setup copy and state folder.
    EXPECT_TRUE(exists(install_dir() + "\\Quillon Host.exe"));
    EXPECT_TRUE(same_bytes(kSetupCopy, setup_exe()));
    EXPECT_TRUE(exists(state_dir()));
    EXPECT_FALSE(exists(own + "\\Program Files\\Quillon Host"));
    EXPECT_FALSE(exists(own + "\\ProgramData\\Quillon Host"));
    // Tools: the system's ran, no planted one.
    EXPECT_EQ(tool_calls("netsh").size(), 2u);
    EXPECT_EQ(tool_calls("schtasks").size(), 1u);
    // Once the host is up, explorer has been started too.
    EXPECT_TRUE(
        wait_until([] { return read_file(kStandinLog).value_or("").find("started") != std::string::npos; }, 60s));
    EXPECT_THAT(read_file(kStartLog).value_or(""), Not(HasSubstr(own))) << "a planted program ran";
    // The task's program and the shortcut.
    ASSERT_EQ(recorded_task_files().size(), 1u);
    EXPECT_THAT(ascii_of_utf16(recorded_task_files()[0]), HasSubstr("<Command>\"" + kSetupCopy + "\"</Command>"));
    EXPECT_TRUE(exists(kShortcut));
    EXPECT_FALSE(exists(own + "\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon Host.lnk"));
}

namespace {

const std::string kHost(quillon::kDownloadHost);
const std::string kFeedUrl = "https://" + kHost + "/download/windows/appcast.xml";

void serve_feed(const std::string& version, const std::string& url) {
    serve(kFeedUrl,
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
          "xmlns:sparkle=\"https://marrowby.com/xml-namespaces/appcast\">\n<channel>\n<item>\n"
          "<sparkle:version>5</sparkle:version>\n<sparkle:shortVersionString>" +
              version + "</sparkle:shortVersionString>\n<enclosure url=\"" + url +
              "\" length=\"10\" sparkle:edSignature=\"c2ln\" type=\"application/octet-stream\"/>\n</item>\n"
              "</channel>\n</rss>\n");
}

// The lines of updates.log as written, record prefix and all.
std::vector<std::string> raw_log_lines() {
    std::vector<std::string> lines;
    const std::string text = read_file(update_dir() + "\\updates.log").value_or("");
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

TEST(HostileUser, PutsLineBreaksAndOtherControlCharactersIntoTheFeed) {
    const std::string forged = "\r\n1700000000 build 4: installed";
    const struct {
        std::string version, url;
        std::vector<std::string> logged;
    } feeds[] = {
        {"2.0",
         "https://elsewhere.example/x" + forged,
         {"ignoring an update from https://elsewhere.example/x\\r\\n1700000000 build 4: installed"}},
        {"2.0" + forged + "\x1b[2J\x07\t\x7f\xc2\x85.",
         "https://" + kHost + "/download/x.exe" + forged,
         {"version 2.0\\r\\n1700000000 build 4: installed\\u001b[2J\\u0007\\t\\u007f\\u0085. (5) is available"}},
    };
    for (const auto& feed : feeds) {
        serve_feed(feed.version, feed.url);
        write_file(update_dir() + "\\updates.log", "");
        RunOptions options;
        options.capture_output = false;
        EXPECT_EQ(run(variant_setup_exe("updater4"), {"--update"}, options).exit_code, 0u);

        // One line per record, each line a record of this run.
        const std::vector<std::string> lines = raw_log_lines();
        std::vector<std::string> builds;
        const std::vector<std::string> records = update_log(&builds);
        ASSERT_GE(records.size(), feed.logged.size()) << feed.url;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_THAT(lines[i], Not(StartsWith("1700000000 "))) << "a forged record";
            EXPECT_THAT(lines[i], testing::MatchesRegex("\\d+ build 4: .*")) << lines[i];
        }
        for (std::size_t i = 0; i < feed.logged.size(); ++i)
            EXPECT_EQ(records[i], feed.logged[i]);
        // Past the announcement the download of the odd address fails, in one more record.
        if (records.size() > feed.logged.size()) {
            EXPECT_EQ(records.size(), feed.logged.size() + 1);
            EXPECT_THAT(records.back(), StartsWith("download failed: "));
        }
    }
}
