// Removing Quillon Host with the real setup program, run as Windows runs it: the setup copy in
// the install folder with "--uninstall". Most cases lay the installed machine down by hand (the
// stand-in host's files, the setup copy, registry, shortcut, state and update folders), so they
// show the removal on its own; one case installs first and removes what the install made.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "harness.h"
#include "shared/locations_win.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

const std::string kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillon Host";
const std::string kShortcut = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon Host.lnk";
const std::string kStandinLog = "C:\\ProgramData\\Quillon Host Standin\\host.log";
const std::string kRemovalNotice =
    "Quillon Host was removed from this PC. Your paired devices and settings are kept in case you install it again.";
const std::vector<std::string> kPayloadFiles = {"Quillon Host.exe", "WebView2Loader.dll", "libgcc_s_seh-1.dll",
                                                "libstdc++-6.dll", "libwinpthread-1.dll"};
const std::vector<std::vector<std::string>> kTaskDeletion = {{"/Delete", "/TN", "Quillon Host Updates", "/F"}};
const std::vector<std::vector<std::string>> kRuleDeletion = {
    {"advfirewall", "firewall", "delete", "rule", "name=Quillon Host"}};

std::string installed_setup() {
    return install_dir() + "\\Quillon Host Setup.exe";
}
std::string host_exe() {
    return install_dir() + "\\Quillon Host.exe";
}

void set_registry_string(HKEY root, const std::string& key, const std::string& name, const std::string& value) {
    const std::wstring data = quillon::to_wide(value);
    ASSERT_EQ(RegSetKeyValueW(root, quillon::to_wide(key).c_str(), quillon::to_wide(name).c_str(), REG_SZ, data.c_str(),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS)
        << key << " " << name;
}

void copy_file(const std::string& from, const std::string& to) {
    ASSERT_TRUE(CopyFileW(quillon::to_wide(from).c_str(), quillon::to_wide(to).c_str(), FALSE)) << from << " -> " << to;
}

// Quillon Host's data in the user's own profile, which an uninstall must never touch.
std::vector<std::string> user_files() {
    return {environment_variable("APPDATA").value_or("") + "\\Quillon Host\\devices.json",
            environment_variable("LOCALAPPDATA").value_or("") + "\\Quillon Host\\settings.json"};
}

// Things beside ours that share a prefix of our names.
const std::vector<std::string> kNeighbours = {"C:\\Program Files\\Quillon Host Tools\\keep.txt",
                                              "C:\\ProgramData\\Quillon Host.txt", kStandinLog};

// The machine as an install leaves it, with the stand-in host's files from this build's payload.
void lay_down_installation() {
    (void)quillon::create_directories(install_dir());
    for (const std::string& name : kPayloadFiles)
        copy_file(windows_path(QUILLON_BUILD_DIR "/payload-files/") + name, install_dir() + "\\" + name);
    copy_file(setup_exe(), installed_setup());
    write_file(install_dir() + "\\Quillon Host Setup.old", "an older setup copy");
    write_file(update_dir() + "\\updates.log", "1700000000 build 4: installed\n");
    write_file(update_dir() + "\\status.json", "{\"state\":\"current\"}");
    write_file(update_dir() + "\\Downloads\\download.partial", "part");
    write_file(update_dir() + "\\Downloads\\Quillon-Host-Setup-5.exe", "whole");
    write_file(kShortcut, "shortcut");
    set_registry_string(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName", "Quillon Host");
    set_registry_string(HKEY_LOCAL_MACHINE, kUninstallKey + "\\Extra", "Left", "by someone");
    set_registry_string(HKEY_CURRENT_USER, kRunKey, "Quillon Host", "\"" + host_exe() + "\" --background");
    set_registry_string(HKEY_CURRENT_USER, kRunKey, "Other App", "C:\\Other\\other.exe");
    write_file(state_dir() + "\\install-now", "");
    write_file(state_dir() + "\\manual-updates", "");
    write_file(state_dir() + "\\cache\\nested\\blob.bin", "blob");
    write_file(state_dir() + "\\locked.txt", "read-only");
    SetFileAttributesW(quillon::to_wide(state_dir() + "\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    for (const std::string& path : user_files())
        write_file(path, "the user's own");
    for (const std::string& path : kNeighbours)
        write_file(path, "not ours");
}

// Everything but the install folder itself, which goes a little after the process has ended.
void expect_everything_removed() {
    for (const std::string& name : kPayloadFiles)
        EXPECT_FALSE(exists(install_dir() + "\\" + name)) << name;
    EXPECT_FALSE(exists(update_dir()));
    EXPECT_FALSE(exists(state_dir()));
    EXPECT_FALSE(exists(kShortcut));
    EXPECT_FALSE(registry_key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(registry_string(HKEY_CURRENT_USER, kRunKey, "Quillon Host"));
    EXPECT_EQ(tool_calls("schtasks"), kTaskDeletion);
    EXPECT_EQ(tool_calls("netsh"), kRuleDeletion);
}

void expect_others_kept() {
    for (const std::string& path : user_files())
        EXPECT_EQ(read_file(path), "the user's own") << path;
    // The stand-in host appends to its log when it runs, so only the beginning is ours to check.
    for (const std::string& path : kNeighbours)
        EXPECT_EQ(read_file(path).value_or("").substr(0, 8), "not ours") << path;
    EXPECT_EQ(registry_string(HKEY_CURRENT_USER, kRunKey, "Other App"), "C:\\Other\\other.exe");
}

TEST(Uninstall, QuietRemovesEverythingAndTheFolderSoonAfter) {
    lay_down_installation();

    // Not capturing output: the delayed command could hold the pipe and blur the timing.
    RunOptions options;
    options.capture_output = false;
    const auto started = std::chrono::steady_clock::now();
    const RunResult r = run(installed_setup(), {"--uninstall", "--quiet"}, options);
    const auto ended = std::chrono::steady_clock::now();

    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.boxes.empty());
    expect_everything_removed();
    EXPECT_TRUE(tool_calls("taskkill").empty()) << "no host was running";
    EXPECT_TRUE(wait_until([] { return !exists(install_dir()); }, 15s)) << "the delayed removal left the folder";
    const auto gone = std::chrono::steady_clock::now();
    expect_others_kept();
    EXPECT_TRUE(exists("C:\\Program Files"));
    std::printf("uninstall run %.2f s, install folder gone %.2f s after it ended\n",
                std::chrono::duration<double>(ended - started).count(),
                std::chrono::duration<double>(gone - ended).count());
}

TEST(Uninstall, ANoticeReadForSecondsStillLeavesNoFolderBehind) {
    lay_down_installation();

    // A person reads the notice for a while: the box stays open well past the delayed removal's
    // pause of about two seconds, which must therefore not start before the box is closed.
    RunOptions options;
    options.box_delay = 7s;
    options.capture_output = false;
    const RunResult r = run(installed_setup(), {"--uninstall"}, options);

    EXPECT_EQ(r.exit_code, 0u);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].title, "Quillon Host");
    EXPECT_EQ(r.boxes[0].text, kRemovalNotice);
    EXPECT_EQ(r.boxes[0].icon, MessageBoxSeen::Icon::information);
    expect_everything_removed();
    expect_others_kept();
    EXPECT_TRUE(wait_until([] { return !exists(install_dir()); }, 15s)) << "the delayed removal left the folder";
}

TEST(Uninstall, StopsARunningHostBeforeDeletingItsFiles) {
    lay_down_installation();
    HANDLE host = start(host_exe(), {});
    ASSERT_TRUE(host);
    quillon::UniqueHandle host_process(host);
    ASSERT_TRUE(wait_until([] { return exists(kStandinLog); }, 10s));
    ASSERT_EQ(WaitForSingleObject(host, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the stand-in host should run";

    const RunResult r = run(installed_setup(), {"--uninstall", "--quiet"});

    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(tool_calls("taskkill"), (std::vector<std::vector<std::string>>{{"/F", "/IM", "Quillon Host.exe"}}));
    EXPECT_EQ(WaitForSingleObject(host, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // A running program's file cannot be deleted, so its absence shows the host was stopped first.
    expect_everything_removed();
    EXPECT_TRUE(wait_until([] { return !exists(install_dir()); }, 15s));
    expect_others_kept();
}

TEST(Uninstall, ASecondUninstallFindsNothingAndStillSucceeds) {
    lay_down_installation();
    ASSERT_EQ(run(installed_setup(), {"--uninstall", "--quiet"}).exit_code, 0u);
    ASSERT_TRUE(wait_until([] { return !exists(install_dir()); }, 15s));
    clear_tool_calls("schtasks");
    clear_tool_calls("netsh");

    // The setup copy went with the folder; the same program from elsewhere runs the second time.
    const RunResult r = run(setup_exe(), {"--uninstall"});

    EXPECT_EQ(r.exit_code, 0u);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, kRemovalNotice);
    EXPECT_EQ(r.boxes[0].icon, MessageBoxSeen::Icon::information);
    EXPECT_EQ(tool_calls("schtasks"), kTaskDeletion);
    EXPECT_EQ(tool_calls("netsh"), kRuleDeletion);
    EXPECT_TRUE(tool_calls("taskkill").empty());
    EXPECT_FALSE(exists(install_dir()));
    EXPECT_FALSE(exists(state_dir()));
    expect_others_kept();
}

TEST(Uninstall, RemovesWhatARealInstallMade) {
    const RunResult installed = run(setup_exe(), {"--quiet", "--from-update"});
    ASSERT_EQ(installed.exit_code, 0u) << "the install must work for this case";
    for (const std::string& name : kPayloadFiles)
        ASSERT_TRUE(exists(install_dir() + "\\" + name)) << name;
    ASSERT_TRUE(exists(installed_setup()));
    ASSERT_TRUE(registry_key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
    ASSERT_TRUE(exists(kShortcut));
    write_file(state_dir() + "\\install-now", "");
    clear_tool_calls("schtasks");
    clear_tool_calls("netsh");

    // What the system's list of installed programs runs for a quiet removal.
    const RunResult r = run(installed_setup(), {"--uninstall", "--quiet"});

    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.boxes.empty());
    expect_everything_removed();
    EXPECT_TRUE(wait_until([] { return !exists(install_dir()); }, 15s));
}

}  // namespace
