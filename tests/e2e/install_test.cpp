// Installing with the real setup program: by hand and from an update, over an existing
// install, with a host running, and every way it can fail.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "golden.h"
#include "harness.h"
#include "host/host_process_win.h"
#include "system_text.h"

using namespace e2e;
using namespace std::chrono_literals;
using quillon::to_wide;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

const char* const kPayloadNames[] = {"Quillon Host.exe", "WebView2Loader.dll", "libgcc_s_seh-1.dll", "libstdc++-6.dll",
                                     "libwinpthread-1.dll"};
const std::string kHostPath = "C:\\Program Files\\Quillon Host\\Quillon Host.exe";
const std::string kSetupCopy = "C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe";
const std::string kOldSetupCopy = "C:\\Program Files\\Quillon Host\\Quillon Host Setup.old";
const std::string kNewSetupCopy = "C:\\Program Files\\Quillon Host\\Quillon Host Setup.new";
const std::string kUninstallLeftover = "C:\\Program Files\\Quillon Host\\Uninstall Quillon Host.exe";
const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillon Host";
const std::string kStartMenu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
const std::string kStandinLog = "C:\\ProgramData\\Quillon Host Standin\\host.log";
const std::string kWebView2Page = "https://developer.microsoft.com/microsoft-edge/webview2/";
const std::string kWebView2Notice =
    "Quillon Host is installed, but it needs one free part from Microsoft, WebView2, to show its windows, and it "
    "couldn't be downloaded. Your browser now opens Microsoft's download page: get the Evergreen Bootstrapper, run "
    "it, then open Quillon Host from the Start menu.";

std::string payload_file_path(std::string_view name) {
    return windows_path(std::string(QUILLON_PAYLOAD_FILES_DIR "/") + std::string(name));
}

std::string installed(std::string_view name) {
    return install_dir() + "\\" + std::string(name);
}

// A failed install as the user sees it: exit code 1 and one error box, titled as the program's
// boxes are, with `text`.
void expect_error_box(const RunResult& r, const std::string& text) {
    EXPECT_EQ(r.exit_code, 1u);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].title, "Quillon Host");
    EXPECT_EQ(r.boxes[0].text, text);
    EXPECT_EQ(r.boxes[0].icon, MessageBoxSeen::Icon::error);
}

// Web addresses opened through the shell reach a recording program instead of a browser: the
// fake tool, copied as browser.exe, records each address in C:\fake-tools\browser.log.
void record_browser() {
    const std::wstring browser = L"C:\\fake-tools\\browser.exe";
    make_directories("C:\\fake-tools");
    ASSERT_TRUE(CopyFileW(L"C:\\windows\\system32\\curl.exe", browser.c_str(), FALSE));
    const std::wstring command = L"\"" + browser + L"\" \"%1\"";
    for (const wchar_t* scheme : {L"https\\shell\\open\\command", L"http\\shell\\open\\command"})
        ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, scheme, nullptr, REG_SZ, command.c_str(),
                                  static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
}

// The stand-in host writes one "started ..." line each time it starts.
std::vector<std::string> host_starts() {
    std::vector<std::string> starts;
    const auto text = read_file(kStandinLog);
    if (!text) return starts;
    for (std::size_t start = 0; start < text->size();) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        const std::string line = text->substr(start, end - start);
        if (line.rfind("started", 0) == 0) starts.push_back(line);
        start = end + 1;
    }
    return starts;
}

bool wait_for_host_starts(std::size_t count) {
    // Generous: a stand-in host loads its runtime DLLs, slow on a busy machine under Wine.
    return wait_until([&] { return host_starts().size() >= count; }, 60s);
}

// Lays the stand-in host's files into a folder and starts the host from there.
HANDLE run_host_from(const std::string& folder) {
    make_directories(folder);
    for (const char* name : kPayloadNames)
        CopyFileW(to_wide(payload_file_path(name)).c_str(), to_wide(folder + "\\" + name).c_str(), FALSE);
    return start(folder + "\\Quillon Host.exe", {});
}

// Ends every host without the setup program's help.
void stop_hosts() {
    for (std::uint32_t id : quillon::find_host_processes()) {
        quillon::UniqueHandle host(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        TerminateProcess(host.get(), 0);
        WaitForSingleObject(host.get(), 5000);
    }
}

bool has_ended(HANDLE process) {
    return WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
}

void expect_payload_installed(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const auto want = read_file(payload_file_path(name));
        ASSERT_TRUE(want) << name;
        const auto got = read_file(installed(name));
        ASSERT_TRUE(got) << name << " is missing";
        EXPECT_TRUE(*got == *want) << name << " differs from the payload file";
    }
}

void expect_whole_payload_installed() {
    expect_payload_installed(
        {kPayloadNames[0], kPayloadNames[1], kPayloadNames[2], kPayloadNames[3], kPayloadNames[4]});
}

std::uint64_t payload_size() {
    std::uint64_t total = 0;
    for (const char* name : kPayloadNames)
        total += read_file(payload_file_path(name)).value_or("").size();
    return total;
}

// Compared here rather than in the assertion, so a failure does not print a whole program.
bool holds(const std::string& path, std::string_view text) {
    return read_file(path) == text;
}

bool same_bytes(const std::string& a, const std::string& b) {
    const auto x = read_file(a), y = read_file(b);
    return x && y && *x == *y;
}

FILETIME write_time(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(to_wide(path).c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

const std::vector<std::string> kTaskkillCall = {"/F", "/IM", "Quillon Host.exe"};
const std::vector<std::string> kFirewallDelete = {"advfirewall", "firewall", "delete", "rule", "name=Quillon Host"};

// Holds a file open so that nobody else may write, rename or delete it.
quillon::UniqueHandle lock_file(const std::string& path, DWORD share) {
    return quillon::UniqueHandle(
        CreateFileW(to_wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

TEST(InstallByHand, PutsEverythingInPlaceAndStartsTheHostThroughExplorer) {
    pretend_webview2_present();
    record_browser();
    const RunResult r = run(setup_exe(), {});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_THAT(r.boxes, IsEmpty());

    expect_whole_payload_installed();
    EXPECT_TRUE(same_bytes(kSetupCopy, setup_exe()));
    EXPECT_FALSE(exists(kOldSetupCopy));
    EXPECT_TRUE(exists(state_dir()));
    const auto firewall = tool_calls("netsh");
    ASSERT_EQ(firewall.size(), 2u);
    EXPECT_EQ(firewall[0], kFirewallDelete);
    EXPECT_THAT(firewall[1], testing::Contains("program=" + kHostPath));
    EXPECT_TRUE(exists(kStartMenu + "\\Quillon Host.lnk"));
    EXPECT_EQ(registry_string(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation"), install_dir());
    EXPECT_EQ(registry_string(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"),
              "\"" + kSetupCopy + "\" --uninstall");
    EXPECT_EQ(registry_dword(HKEY_LOCAL_MACHINE, kUninstallKey, "EstimatedSize"), payload_size() >> 10);
    const auto tasks = tool_calls("schtasks");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_THAT(tasks[0], ElementsAre("/Create", "/TN", "Quillon Host Updates", "/XML", testing::_, "/F"));
    ASSERT_EQ(recorded_task_files().size(), 1u);
    // Compared here rather than in the assertion: a failure would print the whole document.
    EXPECT_TRUE(recorded_task_files()[0] == golden::read("update_task.xml")) << "not the checked-in definition";

    // No host ran, so none was stopped; the runtime is there, so nothing was downloaded.
    EXPECT_THAT(tool_calls("taskkill"), IsEmpty());
    EXPECT_THAT(tool_calls("curl"), IsEmpty());
    ASSERT_TRUE(wait_for_host_starts(1)) << "explorer.exe did not start the host";
    EXPECT_THAT(host_starts(), ElementsAre(testing::StartsWith("started | directory ")));
    EXPECT_THAT(tool_calls("browser"), IsEmpty());
    EXPECT_THAT(update_log(), IsEmpty());
}

TEST(InstallByHand, ExplorerComesFromTheWindowsFolderNotFromBesideTheSetupProgram) {
    // A download folder with a planted explorer.exe beside the setup program.
    const std::string downloads = "C:\\users\\Public\\Downloads";
    make_directories(downloads);
    ASSERT_TRUE(
        CopyFileW(to_wide(setup_exe()).c_str(), to_wide(downloads + "\\Quillon-Host-Setup.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(L"C:\\windows\\system32\\curl.exe", to_wide(downloads + "\\explorer.exe").c_str(), FALSE));
    pretend_webview2_present();
    record_browser();

    const RunResult r = run(downloads + "\\Quillon-Host-Setup.exe", {});
    EXPECT_EQ(r.exit_code, 0u);
    ASSERT_TRUE(wait_for_host_starts(1));
    EXPECT_THAT(tool_calls("explorer"), IsEmpty()) << "the planted explorer.exe ran";
    EXPECT_TRUE(same_bytes(kSetupCopy, setup_exe()));
}

TEST(InstallByHand, OverAnExistingInstallReplacesAndRegistersAgain) {
    pretend_webview2_present();
    record_browser();
    ASSERT_EQ(run(setup_exe(), {}).exit_code, 0u);
    ASSERT_TRUE(wait_for_host_starts(1));
    stop_hosts();
    clear_tool_calls("taskkill");
    write_file(installed("WebView2Loader.dll"), "damaged since");
    write_file(kSetupCopy, "an older setup program");
    write_file(kOldSetupCopy, "left from an earlier update");
    write_file(kUninstallLeftover, "an uninstaller of old");

    const RunResult r = run(setup_exe(), {});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_THAT(r.boxes, IsEmpty());
    expect_whole_payload_installed();
    EXPECT_TRUE(same_bytes(kSetupCopy, setup_exe()));
    EXPECT_FALSE(exists(kOldSetupCopy));
    EXPECT_FALSE(exists(kUninstallLeftover));
    EXPECT_THAT(tool_calls("taskkill"), IsEmpty());
    EXPECT_TRUE(wait_for_host_starts(2));
    EXPECT_EQ(tool_calls("netsh").size(), 4u);
    EXPECT_EQ(tool_calls("schtasks").size(), 2u);
    EXPECT_THAT(update_log(), IsEmpty());
}

// Of the registrations' failures only the update task's is logged, and none stops the install:
// netsh and schtasks both fail, then the task's definition cannot even be written.
TEST(InstallByHand, FailingRegistrationsLeaveASuccessAndOnlyARefusedTaskIsLogged) {
    pretend_webview2_present();
    record_browser();
    fake_tools::set_tool_exit_code("netsh", 1);
    fake_tools::set_tool_exit_code("schtasks", 1);
    const RunResult tools_fail = run(setup_exe(), {});
    EXPECT_EQ(tools_fail.exit_code, 0u);
    EXPECT_THAT(tools_fail.boxes, IsEmpty());
    EXPECT_EQ(tool_calls("netsh").size(), 2u);
    EXPECT_EQ(tool_calls("schtasks").size(), 1u);
    EXPECT_TRUE(exists(kStartMenu + "\\Quillon Host.lnk"));
    EXPECT_THAT(update_log(), ElementsAre("couldn't register the update task"));
    // The install started the host without waiting: a host still loading its DLLs would hold
    // them against the next install, which would not yet see it running.
    ASSERT_TRUE(wait_for_host_starts(1));
    stop_hosts();

    // A folder where the definition goes: no schtasks, and nothing more in the log.
    make_directories(update_dir() + "\\Quillon Host Updates.xml");
    const RunResult no_definition = run(setup_exe(), {});
    EXPECT_EQ(no_definition.exit_code, 0u);
    EXPECT_THAT(no_definition.boxes, IsEmpty());
    EXPECT_EQ(tool_calls("schtasks").size(), 1u);
    EXPECT_THAT(update_log(), ElementsAre("couldn't register the update task"));
}

TEST(InstallByHand, StopsRunningHostsBeforeChangingAnyFile) {
    pretend_webview2_present();
    record_browser();
    // One host where the install goes, holding its program file, and one elsewhere.
    HANDLE installed_host = run_host_from(install_dir());
    ASSERT_TRUE(installed_host && wait_for_host_starts(1));
    HANDLE other_host = run_host_from("C:\\Elsewhere");
    ASSERT_TRUE(other_host && wait_for_host_starts(2));

    const RunResult r = run(setup_exe(), {});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_THAT(r.boxes, IsEmpty());
    EXPECT_THAT(tool_calls("taskkill"), ElementsAre(kTaskkillCall));
    EXPECT_TRUE(has_ended(installed_host));
    EXPECT_TRUE(has_ended(other_host));
    expect_whole_payload_installed();
    const FILETIME stopped = write_time("C:\\fake-tools\\taskkill.log");
    for (const char* name : kPayloadNames) {
        const FILETIME written = write_time(installed(name));
        EXPECT_LE(CompareFileTime(&stopped, &written), 0) << name << " was written before taskkill ran";
    }
    CloseHandle(installed_host);
    CloseHandle(other_host);
}

TEST(InstallByHand, ALockedFileEndsTheInstallWithAnErrorBox) {
    make_directories(install_dir());
    const auto lock = lock_file(installed("libgcc_s_seh-1.dll"), 0);
    ASSERT_TRUE(lock);
    const std::string text = "Couldn't write libgcc_s_seh-1.dll: " + quillon::os_error_text(ERROR_SHARING_VIOLATION);

    const RunResult r = run(setup_exe(), {});
    ASSERT_NO_FATAL_FAILURE(expect_error_box(r, text));
    EXPECT_THAT(update_log(), ElementsAre("setup failed: " + text));
    // The files before the locked one are in place; nothing is registered.
    expect_payload_installed({"Quillon Host.exe", "WebView2Loader.dll"});
    EXPECT_FALSE(exists(kSetupCopy));
    EXPECT_THAT(tool_calls("netsh"), IsEmpty());
    EXPECT_THAT(tool_calls("schtasks"), IsEmpty());
    EXPECT_FALSE(registry_key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

TEST(InstallByHand, QuietFailureShowsNoBoxButIsLogged) {
    make_directories(install_dir());
    const auto lock = lock_file(installed("libgcc_s_seh-1.dll"), 0);
    ASSERT_TRUE(lock);
    const RunResult r = run(setup_exe(), {"--quiet"});
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_THAT(r.boxes, IsEmpty());
    EXPECT_THAT(update_log(), ElementsAre("setup failed: Couldn't write libgcc_s_seh-1.dll: " +
                                          quillon::os_error_text(ERROR_SHARING_VIOLATION)));
}

// The setup copy is the install's last change before its finish, so a failed shortcut leaves
// the previous copy (here: none).
TEST(InstallByHand, AMissingStartMenuFolderFailsAfterTheFilesAndFirewall) {
    ASSERT_TRUE(MoveFileW(to_wide(kStartMenu).c_str(), to_wide(kStartMenu + " (away)").c_str()));
    pretend_webview2_present();
    record_browser();

    const RunResult r = run(setup_exe(), {});
    EXPECT_EQ(r.exit_code, 1u);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_THAT(r.boxes[0].text, testing::StartsWith("Couldn't add Quillon Host to the Start menu: "));
    EXPECT_THAT(r.boxes[0].text, testing::EndsWith(" (0x80070003)"));
    EXPECT_EQ(r.boxes[0].icon, MessageBoxSeen::Icon::error);
    EXPECT_THAT(update_log(), ElementsAre("setup failed: " + r.boxes[0].text));

    expect_whole_payload_installed();
    EXPECT_FALSE(exists(kSetupCopy));
    EXPECT_FALSE(exists(kNewSetupCopy));
    EXPECT_EQ(tool_calls("netsh").size(), 2u);
    EXPECT_FALSE(registry_key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_THAT(tool_calls("schtasks"), IsEmpty());
    Sleep(1000);
    EXPECT_THAT(host_starts(), IsEmpty());
}

// Creating the Start-menu link fails in its first half, before the save: the shell's link class
// is not registered, so the link object cannot even be made. The install stops as it does when
// the save fails, and only once the firewall rule is set, though the link is made while the
// first netsh runs.
TEST(InstallByHand, AShortcutThatCannotBeMadeFailsAfterTheFilesAndFirewall) {
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                             L"Software\\Classes\\CLSID\\{00021401-0000-0000-C000-000000000046}\\InprocServer32"),
              ERROR_SUCCESS);
    // What the system answers now when asked for the link, and its words for that answer.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    const HRESULT refused = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                             reinterpret_cast<void**>(&link));
    ASSERT_EQ(refused, REGDB_E_CLASSNOTREG);
    ASSERT_EQ(link, nullptr);
    // Windows words this code ("Class not registered"); Wine has no words for it, and then the
    // code stands alone.
    const std::string description = quillon::system_text(static_cast<DWORD>(refused));
    const std::string text = "Couldn't add Quillon Host to the Start menu: " +
                             (description.empty() ? "0x80040154" : description + " (0x80040154)");
    pretend_webview2_present();
    record_browser();

    const RunResult r = run(setup_exe(), {});
    ASSERT_NO_FATAL_FAILURE(expect_error_box(r, text));
    EXPECT_THAT(update_log(), ElementsAre("setup failed: " + text));

    expect_whole_payload_installed();
    const auto firewall = tool_calls("netsh");
    ASSERT_EQ(firewall.size(), 2u);
    EXPECT_EQ(firewall[0], kFirewallDelete);
    EXPECT_THAT(firewall[1], testing::Contains("program=" + kHostPath));
    EXPECT_FALSE(exists(kStartMenu + "\\Quillon Host.lnk"));
    EXPECT_FALSE(registry_key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_THAT(tool_calls("schtasks"), IsEmpty());
    // The setup copy says an install is done: it never takes its place, and its new file goes.
    EXPECT_FALSE(exists(kSetupCopy));
    EXPECT_FALSE(exists(kNewSetupCopy));
    Sleep(1000);
    EXPECT_THAT(host_starts(), IsEmpty());
}

// A file where the install folder goes: the folder cannot be made, and the log, which lives in
// that folder, cannot be written either; the box is all the user learns.
TEST(InstallByHand, AFileInThePlaceOfTheInstallFolderEndsTheInstallWithAnErrorBox) {
    write_file(install_dir(), "not a folder");
    ASSERT_FALSE(CreateDirectoryW(to_wide(install_dir()).c_str(), nullptr));
    const DWORD error = GetLastError();
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const std::string text =
        "Couldn't create " + install_dir() + ": " + quillon::system_text(error) + " (os error 183)";
    HANDLE host = run_host_from("C:\\Elsewhere");
    ASSERT_TRUE(host && wait_for_host_starts(1));

    const RunResult r = run(setup_exe(), {});
    ASSERT_NO_FATAL_FAILURE(expect_error_box(r, text));
    // The host was stopped before the folder was tried, and stays stopped.
    EXPECT_THAT(tool_calls("taskkill"), ElementsAre(kTaskkillCall));
    EXPECT_TRUE(has_ended(host));
    CloseHandle(host);
    EXPECT_TRUE(holds(install_dir(), "not a folder"));
    EXPECT_THAT(update_log(), IsEmpty());
    EXPECT_FALSE(exists(state_dir()));
    EXPECT_THAT(tool_calls("netsh"), IsEmpty());
    EXPECT_THAT(tool_calls("schtasks"), IsEmpty());
    EXPECT_FALSE(exists(kStartMenu + "\\Quillon Host.lnk"));
    EXPECT_FALSE(registry_key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
    Sleep(1000);
    EXPECT_EQ(host_starts().size(), 1u) << "a host was started";
}

TEST(InstallByHand, ADamagedPayloadRowStopsBeforeAnythingIsRegistered) {
    make_directories(install_dir());
    for (const char* name : kPayloadNames)
        write_file(installed(name), "from before");

    const RunResult r = run(variant_setup_exe("damaged4"), {});
    EXPECT_EQ(r.exit_code, 1u);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, "This installer is damaged (libstdc++-6.dll). Please download it again.");
    EXPECT_EQ(r.boxes[0].icon, MessageBoxSeen::Icon::error);
    expect_payload_installed({"Quillon Host.exe", "WebView2Loader.dll", "libgcc_s_seh-1.dll"});
    EXPECT_TRUE(holds(installed("libstdc++-6.dll"), "from before"));
    EXPECT_TRUE(holds(installed("libwinpthread-1.dll"), "from before"));
    EXPECT_FALSE(exists(kSetupCopy));
    EXPECT_FALSE(exists(state_dir()));
    EXPECT_THAT(tool_calls("netsh"), IsEmpty());
    EXPECT_THAT(tool_calls("schtasks"), IsEmpty());
    EXPECT_FALSE(registry_key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

TEST(InstallByHand, WithoutWebView2AndNoDownloadItExplainsAndOpensThePage) {
    record_browser();
    // Nothing is served: the bootstrapper download fails as without network.
    const RunResult r = run(setup_exe(), {});
    EXPECT_EQ(r.exit_code, 0u);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].title, "Quillon Host");
    EXPECT_EQ(r.boxes[0].text, kWebView2Notice);
    EXPECT_EQ(r.boxes[0].icon, MessageBoxSeen::Icon::information);
    EXPECT_EQ(tool_calls("curl").size(), 1u);
    ASSERT_TRUE(wait_until([] { return !tool_calls("browser").empty(); }, 20s)) << "the page was not opened";
    EXPECT_THAT(tool_calls("browser"), ElementsAre(ElementsAre(kWebView2Page)));
    EXPECT_FALSE(exists(update_dir() + "\\MicrosoftEdgeWebview2Setup.exe"));
    EXPECT_THAT(host_starts(), IsEmpty());
    EXPECT_THAT(update_log(), IsEmpty());
}

TEST(InstallByHand, RunningTheSetupCopyItselfMakesNoCopy) {
    pretend_webview2_present();
    record_browser();
    ASSERT_EQ(run(setup_exe(), {}).exit_code, 0u);
    // The second spelling names the same file in other letter case: only the file's identity
    // tells that it is the running program.
    for (const std::string& program :
         {kSetupCopy, std::string("c:\\program files\\quillon host\\QUILLON HOST SETUP.EXE")}) {
        write_file(kOldSetupCopy, "kept");
        write_file(kUninstallLeftover, "left alone");
        clear_tool_calls("schtasks");
        // The previous install has explorer start the host without waiting: let it be running
        // before the next install looks for it, or that install would race its start.
        ASSERT_TRUE(wait_until([] { return running(L"Quillon Host.exe") >= 1; }, std::chrono::seconds(20)));

        const RunResult r = run(program, {});
        EXPECT_EQ(r.exit_code, 0u) << program;
        EXPECT_TRUE(same_bytes(kSetupCopy, setup_exe())) << program;
        EXPECT_TRUE(holds(kOldSetupCopy, "kept")) << program;
        EXPECT_TRUE(holds(kUninstallLeftover, "left alone")) << program;
        EXPECT_EQ(tool_calls("schtasks").size(), 1u) << program;
        EXPECT_THAT(update_log(), IsEmpty()) << program;
    }
}

TEST(InstallByHand, ASetupCopyInUseIsMovedAsideAndReplaced) {
    make_directories(install_dir());
    write_file(kSetupCopy, "a setup copy that is still running");
    pretend_webview2_present();
    record_browser();
    {
        // In use: it cannot be overwritten, but it can be renamed.
        const auto in_use = lock_file(kSetupCopy, FILE_SHARE_READ | FILE_SHARE_DELETE);
        ASSERT_TRUE(in_use);
        const RunResult r = run(setup_exe(), {});
        EXPECT_EQ(r.exit_code, 0u);
    }
    EXPECT_TRUE(same_bytes(kSetupCopy, setup_exe()));
    EXPECT_TRUE(holds(kOldSetupCopy, "a setup copy that is still running"));
    EXPECT_FALSE(exists(kNewSetupCopy));
    EXPECT_THAT(update_log(), IsEmpty());
}

// An ordinary user may hold any file of the install folder open, sharing nothing but reading. The
// setup copy is the install's record that it is done, so an install whose copy cannot take its
// place has failed, and says so.
TEST(InstallByHand, ASetupCopyHeldByAnotherProgramFailsTheInstallAndKeepsThePreviousCopy) {
    make_directories(install_dir());
    write_file(kSetupCopy, "locked");
    write_file(kUninstallLeftover, "an uninstaller of old");
    pretend_webview2_present();
    record_browser();
    const auto locked = lock_file(kSetupCopy, FILE_SHARE_READ);
    ASSERT_TRUE(locked);
    // What the system answers to putting a new file in the locked file's place, however it words it.
    const std::string replacement = install_dir() + "\\replacement";
    write_file(replacement, "new");
    ASSERT_FALSE(MoveFileExW(to_wide(replacement).c_str(), to_wide(kSetupCopy).c_str(), MOVEFILE_REPLACE_EXISTING));
    const DWORD error = GetLastError();
    ASSERT_TRUE(DeleteFileW(to_wide(replacement).c_str()));

    const RunResult r = run(setup_exe(), {});
    const std::string text = "Couldn't copy the setup program: " + quillon::os_error_text(error);
    ASSERT_NO_FATAL_FAILURE(expect_error_box(r, text));
    EXPECT_THAT(update_log(), ElementsAre("setup failed: " + text));
    EXPECT_TRUE(holds(kSetupCopy, "locked"));
    EXPECT_FALSE(exists(kNewSetupCopy));
    EXPECT_FALSE(exists(kOldSetupCopy));
    // The host is not opened for an install that failed.
    Sleep(1000);
    EXPECT_THAT(host_starts(), IsEmpty());
}

// Started from Explorer, the setup program has no console; a console program it starts would get
// a console window of its own unless started without one. The driver gives up its console so that
// the setup program it starts has none either. The delayed removal's cmd.exe is seen through the
// ping it runs, which shares its console: the fake tool stands in for ping.exe too.
TEST(InstallByHand, StartedFromExplorerNoToolItRunsShowsAConsoleWindow) {
    ASSERT_TRUE(FreeConsole() || GetLastError() == ERROR_INVALID_PARAMETER);
    HANDLE host = run_host_from("C:\\Elsewhere");
    ASSERT_TRUE(host && wait_for_host_starts(1));
    CloseHandle(host);
    record_browser();
    const RunResult installed = run(setup_exe(), {});
    EXPECT_EQ(installed.exit_code, 0u);
    ASSERT_EQ(installed.boxes.size(), 1u) << "the WebView2 notice";

    // Wine runs its own ping unless told to run the file in its place.
    ASSERT_TRUE(CopyFileW(L"C:\\windows\\system32\\netsh.exe", L"C:\\windows\\system32\\ping.exe", FALSE));
    const std::wstring native = L"native";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", L"ping.exe", REG_SZ, native.c_str(),
                              static_cast<DWORD>((native.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RunOptions no_pipe;
    no_pipe.capture_output = false;
    EXPECT_EQ(run(kSetupCopy, {"--uninstall"}, no_pipe).exit_code, 0u);
    ASSERT_TRUE(wait_until([] { return !tool_calls("ping").empty(); }, 20s)) << "the delayed removal ran no ping";

    // The install stops the host, sets the rule, registers the task and fetches the bootstrapper;
    // the uninstall finds no host, removes the task and the rule; the delayed removal pauses.
    const std::pair<const char*, std::size_t> runs[] = {
        {"taskkill", 1}, {"netsh", 3}, {"schtasks", 2}, {"curl", 1}, {"ping", 1}};
    for (const auto& [tool, count] : runs) {
        EXPECT_EQ(tool_calls(tool).size(), count) << tool;
        EXPECT_EQ(fake_tools::console_windows(tool), std::vector<bool>(count, false)) << tool;
    }
}

TEST(InstallFromUpdate, WithNoHostRunningStartsNothingAndRecordsTheInstall) {
    record_browser();
    const RunResult r = run(setup_exe(), {"--quiet", "--from-update"});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_THAT(r.boxes, IsEmpty());
    expect_whole_payload_installed();
    EXPECT_THAT(update_log(), ElementsAre("installed"));
    EXPECT_THAT(read_file(update_dir() + "\\status.json").value_or(""), HasSubstr("\"state\":\"current\""));
    EXPECT_THAT(tool_calls("taskkill"), IsEmpty());
    EXPECT_THAT(tool_calls("curl"), IsEmpty());
    Sleep(1000);
    EXPECT_THAT(host_starts(), IsEmpty());
    EXPECT_THAT(tool_calls("browser"), IsEmpty());
}

TEST(InstallFromUpdate, RestartsARunningHostInTheConsoleSessionInTheBackground) {
    record_browser();
    HANDLE host = run_host_from(install_dir());
    ASSERT_TRUE(host);
    ASSERT_TRUE(wait_for_host_starts(1));

    // Under Wine the restarted host would hold on to a captured output pipe for ever.
    RunOptions no_pipe;
    no_pipe.capture_output = false;
    const RunResult r = run(setup_exe(), {"--quiet", "--from-update"}, no_pipe);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_THAT(r.boxes, IsEmpty());
    EXPECT_THAT(tool_calls("taskkill"), ElementsAre(kTaskkillCall));
    EXPECT_TRUE(has_ended(host));
    CloseHandle(host);
    expect_whole_payload_installed();
    ASSERT_TRUE(wait_for_host_starts(2));
    const std::string expected = "started --background | directory " + install_dir() + " | session " +
                                 std::to_string(WTSGetActiveConsoleSessionId()) + " | ";
    EXPECT_THAT(host_starts()[1], testing::StartsWith(expected));
    EXPECT_THAT(update_log(), ElementsAre("installed"));
    EXPECT_THAT(tool_calls("curl"), IsEmpty());
    EXPECT_THAT(tool_calls("browser"), IsEmpty());
    Sleep(1000);
    EXPECT_EQ(host_starts().size(), 2u) << "the host was started more than once";
}
