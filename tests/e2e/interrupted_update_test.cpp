// A crash, a power cut or a full disk can stop the setup program between any two of its writes.
// These cases stop the real program at a chosen write or program start under a small debugger,
// end it there, make the next ordinary run (the update task's, an install or uninstall by hand
// again) and check that the machine is whole afterwards: every file the next runs depend on is
// whole, and every registration says the new build.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "base/win/remove_tree_win.h"
#include "debugged_run.h"
#include "harness.h"
#include "update_offer.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillon Host";
const std::string kShortcut = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon Host.lnk";
const std::vector<std::string> kPayloadFiles = {"Quillon Host.exe", "WebView2Loader.dll", "libgcc_s_seh-1.dll",
                                                "libstdc++-6.dll", "libwinpthread-1.dll"};
const std::string kNewVersion = "2.0.0";

std::string setup_copy() {
    return install_dir() + "\\Quillon Host Setup.exe";
}
std::string host_path() {
    return install_dir() + "\\Quillon Host.exe";
}
std::string build5_program() {
    return variant_setup_exe("build5");
}

RunOptions without_pipes() {
    RunOptions options;
    options.timeout = 120s;
    // A host or a new setup program started by the run would hold a captured pipe for ever.
    options.capture_output = false;
    return options;
}

bool same_text_ignoring_case(std::string a, std::string b) {
    auto lower = [](std::string& s) {
        for (char& c : s)
            c = static_cast<char>(std::towlower(static_cast<unsigned char>(c)));
    };
    lower(a);
    lower(b);
    return a == b;
}

bool contains_ignoring_case(std::wstring text, std::wstring part) {
    for (auto* s : {&text, &part})
        for (wchar_t& c : *s)
            c = static_cast<wchar_t>(std::towlower(c));
    return text.find(part) != std::wstring::npos;
}

void end_all(const std::wstring& image) {
    quillon::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, image.c_str()) != 0) continue;
        quillon::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (!process) continue;
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
    }
}

void clear_records() {
    for (const char* tool : {"schtasks", "netsh", "taskkill", "curl"})
        clear_tool_calls(tool);
}

// The machine as before any install, but for what the tests themselves keep in the prefix.
void remove_everything() {
    for (const wchar_t* image : {L"Quillon Host.exe", L"Quillon Host Setup.exe", L"Quillon-Host-Setup-5.exe"})
        end_all(image);
    quillon::remove_tree(install_dir());
    quillon::remove_tree(state_dir());
    DeleteFileW(quillon::to_wide(kShortcut).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, quillon::to_wide(kUninstallKey).c_str());
    clear_records();
}

// The path the shortcut opens, read back the way the shell reads it; why not, when it cannot be.
std::string shortcut_target() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    quillon::ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())))
        return "(no shell link object)";
    quillon::ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) return "(no IPersistFile)";
    if (const HRESULT hr = file->Load(quillon::to_wide(kShortcut).c_str(), STGM_READ); FAILED(hr))
        return "(does not load: " + std::to_string(static_cast<unsigned long>(hr)) + ")";
    wchar_t path[MAX_PATH]{};
    if (FAILED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) return "(no path)";
    return quillon::from_wide(path);
}

std::optional<std::size_t> file_size(const std::string& path) {
    const std::optional<std::string> bytes = read_file(path);
    if (!bytes) return std::nullopt;
    return bytes->size();
}

// The files beside the setup copy that carry its name, such as a copy moved aside or a new one
// not yet put in place.
std::vector<std::string> setup_copy_neighbours() {
    std::vector<std::string> found;
    for (const std::string& name : names_in(install_dir()))
        if (name.starts_with("Quillon Host Setup") && name != "Quillon Host Setup.exe") found.push_back(name);
    return found;
}

struct Builds {
    std::string four = signed_file(updater()).bytes;
    std::string five = build5().bytes;
};

std::string which_build(const Builds& builds, const std::optional<std::string>& bytes) {
    if (!bytes) return "missing";
    if (*bytes == builds.five) return "build 5";
    if (*bytes == builds.four) return "build 4";
    return std::to_string(bytes->size()) + " bytes of neither build";
}

std::string last_call(const char* tool) {
    const auto calls = tool_calls(tool);
    if (calls.empty()) return "none";
    std::string text;
    for (std::size_t i = 0; i < calls.back().size() && i < 3; ++i)
        text += (i ? " " : "") + calls.back()[i];
    return text + " (" + std::to_string(calls.size()) + " calls)";
}

// One line on what the machine holds, printed after each kill and each next run.
std::string machine_summary(const Builds& builds) {
    std::string summary = "host files:";
    const std::string payload = windows_path(QUILLON_BUILD_DIR "/payload-files/");
    for (const std::string& name : kPayloadFiles) {
        const auto installed = read_file(install_dir() + "\\" + name);
        if (installed != read_file(payload + name))
            summary += " " + name + (installed ? "=" + std::to_string(installed->size()) + "B" : "=missing");
    }
    if (summary == "host files:") summary += " whole";
    summary += "; setup copy: " + which_build(builds, read_file(setup_copy()));
    for (const std::string& name : setup_copy_neighbours())
        summary += "; " + name + ": " + which_build(builds, read_file(install_dir() + "\\" + name));
    const auto build = registry_dword(HKEY_LOCAL_MACHINE, kUninstallKey, "Build");
    summary += "; uninstall entry: build " + (build ? std::to_string(*build) : "none") + " version " +
               registry_string(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayVersion").value_or("none");
    const auto shortcut = file_size(kShortcut);
    summary += "; shortcut: " + (shortcut ? std::to_string(*shortcut) + "B" : "missing");
    summary += "; last netsh: " + last_call("netsh") + "; last schtasks: " + last_call("schtasks");
    summary += "; status: " + status();
    return summary;
}

// What an install of build 5 leaves, whoever finished it. The fake tools' records show the last
// word given to the firewall and the task scheduler since they were last cleared.
void expect_build5_installed(const Builds& builds) {
    const std::string payload = windows_path(QUILLON_BUILD_DIR "/payload-files/");
    for (const std::string& name : kPayloadFiles)
        EXPECT_TRUE(read_file(install_dir() + "\\" + name) == read_file(payload + name))
            << "host file " << name << " is not this build's: " << file_size(install_dir() + "\\" + name).value_or(0)
            << " bytes";

    EXPECT_EQ(which_build(builds, read_file(setup_copy())), "build 5") << "the setup copy";
    EXPECT_EQ(run(setup_copy(), {"--print-build"}).output, "5") << "the setup copy's --print-build";

    EXPECT_EQ(registry_dword(HKEY_LOCAL_MACHINE, kUninstallKey, "Build"), 5u) << "the uninstall entry's Build";
    EXPECT_EQ(registry_string(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayVersion"), kNewVersion)
        << "the uninstall entry's DisplayVersion";

    EXPECT_GT(file_size(kShortcut).value_or(0), 0u) << "the shortcut is missing or empty";
    const std::string target = shortcut_target();
    EXPECT_TRUE(same_text_ignoring_case(target, host_path())) << "the shortcut opens " << target;

    const auto tasks = tool_calls("schtasks");
    EXPECT_TRUE(!tasks.empty() && !tasks.back().empty() && tasks.back()[0] == "/Create")
        << "the task was not registered; last schtasks call: " << last_call("schtasks");
    const auto firewall = tool_calls("netsh");
    const bool rule_added =
        !firewall.empty() && firewall.back().size() > 2 && firewall.back()[2] == "add" &&
        std::find(firewall.back().begin(), firewall.back().end(), "program=" + host_path()) != firewall.back().end();
    EXPECT_TRUE(rule_added) << "the firewall rule was not set; last netsh call: " << last_call("netsh");
}

// Build 4 as an install by hand leaves it, with no host running (the install opens one).
void install_build4_by_hand() {
    pretend_webview2_present();
    const RunResult installed = run(updater(), {}, without_pipes());
    ASSERT_EQ(installed.exit_code, 0u) << "build 4 must install for this case";
    ASSERT_TRUE(exists(setup_copy()));
    wait_until([] { return running(L"Quillon Host.exe") > 0; }, 20s);
    end_all(L"Quillon Host.exe");
}

// Where a case stops the program: at the first write into a file whose name starts with `name`,
// at the start of the program `name`, or, for a full disk, from the `nth` write into such a file.
struct KillPoint {
    const char* what;
    enum class At { write, start, full_disk } at;
    std::wstring name;
    int nth = 1;
};

// Stops `run` at `point` and ends it there; a full disk instead lets it run to its end. False,
// with a failure reported, when the point was never reached.
bool interrupt(DebuggedRun& run, const KillPoint& point) {
    std::string why;
    switch (point.at) {
        case KillPoint::At::full_disk: {
            EXPECT_TRUE(run.fail_writes(point.name, point.nth, &why)) << why;
            const std::optional<DWORD> exit_code = run.run_to_end(90s);
            EXPECT_TRUE(exit_code) << "the install with a full disk did not end";
            EXPECT_GT(run.failed_writes(), 0) << "no write into a file named like it was made to fail";
            return exit_code.has_value();
        }
        case KillPoint::At::write:
            if (!run.stop_at_write(point.name, &why)) {
                ADD_FAILURE() << why;
                return false;
            }
            if (!run.run_to_stop(60s)) {
                ADD_FAILURE() << "the program never wrote into a file named like it";
                return false;
            }
            break;
        case KillPoint::At::start: {
            // The starts before it, recorded, show which tools the program runs and in what order.
            std::vector<std::string> passed;
            for (;;) {
                if (!run.stop_at_next_start(&why)) {
                    ADD_FAILURE() << why;
                    return false;
                }
                if (!run.run_to_stop(60s)) {
                    ADD_FAILURE() << "the program never started it";
                    return false;
                }
                if (contains_ignoring_case(run.stopped_start(), point.name)) break;
                passed.push_back(quillon::from_wide(run.stopped_start()));
            }
            for (const std::string& start : passed)
                std::printf("  started before it: %s\n", start.c_str());
            break;
        }
    }
    EXPECT_TRUE(run.end_here()) << "the program did not end where it was stopped";
    return true;
}

// The update's install, as the build-4 updater starts it, is stopped at each point in turn; then
// the update task runs as it would next, with an install request so it does not wait for quiet.
// Build 5 is whole afterwards whichever build the setup copy was left at: an interrupted install
// must leave a setup copy that runs, and that installs build 5 again unless it already is build 5
// with every registration done.
TEST(InterruptedUpdate, TheNextUpdateRunLeavesBuild5WholeWhereverTheInstallWasStopped) {
    using At = KillPoint::At;
    const KillPoint points[] = {
        {"unpacking Quillon Host.exe", At::write, L"Quillon Host.exe"},
        {"unpacking libstdc++-6.dll", At::write, L"libstdc++-6.dll"},
        {"writing the setup copy", At::write, L"Quillon Host Setup"},
        {"setting the firewall rule", At::start, L"netsh.exe"},
        {"saving the shortcut", At::write, L"Quillon Host.lnk"},
        {"registering the task", At::start, L"schtasks.exe"},
        {"finishing (status.json)", At::write, L"status.json"},
        // Wine cannot be given a full disk: the debugger answers the writes into the setup copy
        // with the status Windows gives then. The copy may be written with one call, so the disk
        // is full from its first write on, and stays full for the rest of the install.
        {"a full disk under the setup copy", At::full_disk, L"Quillon Host Setup", 1},
    };
    const Builds builds;
    ASSERT_FALSE(builds.five.empty());
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.what);
        std::printf("[%s]\n", point.what);
        remove_everything();
        install_build4_by_hand();
        if (HasFatalFailure()) return;
        offer(build5());
        write_file(final_download(), builds.five);
        clear_records();

        {
            DebuggedRun install(final_download(), {"--quiet", "--from-update"});
            ASSERT_TRUE(install);
            if (!interrupt(install, point)) continue;
        }
        std::printf("  after it: %s\n", machine_summary(builds).c_str());
        if (point.at == At::full_disk) {
            EXPECT_EQ(run(setup_copy(), {"--print-build"}).output, "4")
                << "the setup copy from before the full disk does not run";
            const std::vector<std::string> left = setup_copy_neighbours();
            EXPECT_TRUE(left.empty()) << "left beside the setup copy: " << left.front();
            const std::vector<std::string> log = update_log();
            // The copy is written before anything is registered, and a copy that cannot be written
            // fails the install; the previous copy installs build 5 again.
            const std::string logged =
                "setup failed: Couldn't copy the setup program: " + quillon::os_error_text(ERROR_DISK_FULL);
            EXPECT_NE(std::find(log.begin(), log.end(), logged), log.end()) << "no line: " << logged;
        }

        write_file(state_dir() + "\\install-now", "");
        write_file(update_dir() + "\\updates.log", "");
        const RunResult next = run(setup_copy(), {"--update"}, without_pipes());
        EXPECT_EQ(next.exit_code, 0u) << "the next update run";
        const std::vector<std::string> log = update_log();
        const bool installing = std::find(log.begin(), log.end(), "installing version 2.0 (5)") != log.end();
        if (installing) EXPECT_TRUE(new_setup_finished()) << "the new setup started by the next run did not finish";
        std::printf("  after the next run: %s\n", machine_summary(builds).c_str());

        expect_build5_installed(builds);
        EXPECT_EQ(status(), expected_status("current", false, nullptr, "5")) << "status.json";
    }
}

// An ordinary user may open any file of the install folder for reading and share nothing else.
// Held so during an update, the setup copy cannot be replaced: the update's install has failed and
// must not record the new build as installed. The status keeps what the update run wrote, and the
// next update run, from the copy still there, installs the build again.
TEST(HeldSetupCopy, AnUpdateWhoseSetupCopyIsHeldFailsAndTheNextUpdateRunInstallsItAgain) {
    const Builds builds;
    remove_everything();
    install_build4_by_hand();
    if (HasFatalFailure()) return;
    offer(build5());
    clear_records();
    write_file(state_dir() + "\\install-now", "");
    write_file(update_dir() + "\\updates.log", "");
    {
        quillon::UniqueHandle held(CreateFileW(quillon::to_wide(setup_copy()).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        const RunResult update = run(setup_copy(), {"--update"}, without_pipes());
        EXPECT_EQ(update.exit_code, 0u);
        ASSERT_TRUE(new_setup_finished()) << "the new setup did not finish";
        std::printf("while held: %s\n", machine_summary(builds).c_str());

        EXPECT_THAT(log_of_build("5"),
                    testing::ElementsAre(testing::StartsWith("setup failed: Couldn't copy the setup program: ")));
        EXPECT_EQ(which_build(builds, read_file(setup_copy())), "build 4");
        EXPECT_TRUE(setup_copy_neighbours().empty()) << "left beside the setup copy: " << setup_copy_neighbours()[0];
        EXPECT_EQ(status(), expected_status("installing", true, nullptr)) << "the new build was recorded";
    }

    write_file(state_dir() + "\\install-now", "");
    write_file(update_dir() + "\\updates.log", "");
    const RunResult next = run(setup_copy(), {"--update"}, without_pipes());
    EXPECT_EQ(next.exit_code, 0u);
    ASSERT_TRUE(new_setup_finished()) << "the new setup started by the next run did not finish";
    std::printf("after the next run: %s\n", machine_summary(builds).c_str());
    expect_build5_installed(builds);
    EXPECT_EQ(status(), expected_status("current", false, nullptr, "5")) << "status.json";
}

// A power cut is harsher than a kill: what the program wrote but had not flushed is lost, as
// Microsoft documents NTFS (the data reaches the disk on FlushFileBuffers or later through the lazy
// writer; creates, renames and deletes are logged at once). Wine never loses anything, so the
// debugger keeps a journal of the program's writes, flushes and renames, and the cut is modelled
// from it: every byte written since its file's last flush reads as zeros, every process ends. An
// install that has put its setup copy in place has said "done"; whatever the cut then loses, the
// next ordinary run (the update task's, which the copy says is current) must find a working host.
TEST(PowerCut, AnInstallThatHasSaidDoneKeepsAWorkingHostThroughAPowerCut) {
    enum class Cut { as_it_ends, after_the_copy_took_its_place };
    struct Case {
        const char* what;
        bool from_update;
        Cut cut;
    };
    const Case cases[] = {
        {"an install by hand, cut as it ends", false, Cut::as_it_ends},
        {"an update's install, cut as it ends", true, Cut::as_it_ends},
        {"an update's install, cut right after the setup copy took its place", true,
         Cut::after_the_copy_took_its_place},
    };
    const Builds builds;
    ASSERT_FALSE(builds.five.empty());
    const std::wstring setup_copy_path = quillon::to_wide(setup_copy());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::printf("[%s]\n", c.what);
        remove_everything();
        if (c.from_update) {
            install_build4_by_hand();
            if (HasFatalFailure()) return;
            offer(build5());
            write_file(final_download(), builds.five);
            clear_records();
        } else {
            pretend_webview2_present();
        }

        std::vector<DiskEvent> journal;
        std::vector<std::string> lost;
        {
            DebuggedRun install(
                c.from_update ? final_download() : build5_program(),
                c.from_update ? std::vector<std::string>{"--quiet", "--from-update"} : std::vector<std::string>{});
            ASSERT_TRUE(install);
            std::string why;
            ASSERT_TRUE(install.keep_journal(&why)) << why;
            if (c.cut == Cut::as_it_ends) {
                ASSERT_EQ(install.run_to_end(120s), 0u) << "the install did not succeed";
            } else {
                // "installed", the first line the finish writes, comes just after the copy's rename.
                ASSERT_TRUE(install.stop_at_write(L"updates.log", &why)) << why;
                ASSERT_TRUE(install.run_to_stop(120s)) << "the install never finished";
                EXPECT_TRUE(install.end_here());
            }
            journal = install.journal();
            // The host the install opened goes with the power too.
            if (!c.from_update) wait_until([] { return running(L"Quillon Host.exe") > 0; }, 20s);
            end_all(L"Quillon Host.exe");
            lost = install.lose_unflushed_writes();
        }
        const auto placed = std::find_if(journal.begin(), journal.end(), [&](const DiskEvent& e) {
            return e.kind == DiskEvent::Kind::rename && lstrcmpiW(e.target.c_str(), setup_copy_path.c_str()) == 0;
        });
        ASSERT_NE(placed, journal.end()) << "the setup copy never took its place";
        // The registry's losses are not modelled; the entry's flush before the copy took its place
        // is what keeps it on Windows.
        EXPECT_TRUE(std::any_of(journal.begin(), placed, [](const DiskEvent& e) {
            return e.kind == DiskEvent::Kind::flush_key && contains_ignoring_case(e.path, L"\\Uninstall\\Quillon Host");
        })) << "the uninstall entry was not flushed before the setup copy took its place";
        for (const std::string& file : lost)
            std::printf("  lost: %s\n", file.c_str());
        std::printf("  after the cut: %s\n", machine_summary(builds).c_str());

        offer(build5());
        write_file(update_dir() + "\\updates.log", "");
        const RunResult next = run(setup_copy(), {"--update"}, without_pipes());
        EXPECT_EQ(next.exit_code, 0u) << "the next update run";
        const std::vector<std::string> log = update_log();
        if (std::find(log.begin(), log.end(), "installing version 2.0 (5)") != log.end())
            EXPECT_TRUE(new_setup_finished()) << "the new setup started by the next run did not finish";
        std::printf("  after the next run: %s\n", machine_summary(builds).c_str());

        expect_build5_installed(builds);
        EXPECT_EQ(status(), expected_status("current", false, nullptr, "5")) << "status.json";
    }
}

// An install by hand stopped part way through the unpack is put right by running it again.
TEST(InterruptedInstall, AnInstallByHandStoppedWhileUnpackingIsRepairedByRunningItAgain) {
    const Builds builds;
    pretend_webview2_present();
    {
        DebuggedRun install(build5_program(), {});
        ASSERT_TRUE(install);
        ASSERT_TRUE(interrupt(install, {"unpacking libstdc++-6.dll", KillPoint::At::write, L"libstdc++-6.dll"}));
    }
    std::printf("after it: %s\n", machine_summary(builds).c_str());
    EXPECT_EQ(read_file(install_dir() + "\\libstdc++-6.dll").value_or("(missing)"), "")
        << "the stop was not at the file's first write";

    const RunResult again = run(build5_program(), {}, without_pipes());

    EXPECT_EQ(again.exit_code, 0u);
    EXPECT_TRUE(again.boxes.empty());
    std::printf("after running it again: %s\n", machine_summary(builds).c_str());
    expect_build5_installed(builds);
}

// An uninstall stopped as it starts its first program is finished by running it again.
TEST(InterruptedUninstall, AnUninstallStoppedAtItsFirstStartIsFinishedByRunningItAgain) {
    const Builds builds;
    install_build4_by_hand();
    {
        DebuggedRun uninstall(setup_copy(), {"--uninstall", "--quiet"});
        ASSERT_TRUE(uninstall);
        std::string why;
        ASSERT_TRUE(uninstall.stop_at_next_start(&why)) << why;
        ASSERT_TRUE(uninstall.run_to_stop(60s));
        std::printf("stopped at: %s\n", quillon::from_wide(uninstall.stopped_start()).c_str());
        ASSERT_TRUE(uninstall.end_here());
    }
    std::printf("after it: %s\n", machine_summary(builds).c_str());
    ASSERT_TRUE(exists(setup_copy()));

    clear_records();
    const RunResult again = run(setup_copy(), {"--uninstall", "--quiet"}, without_pipes());

    EXPECT_EQ(again.exit_code, 0u);
    EXPECT_FALSE(registry_key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(exists(kShortcut));
    EXPECT_EQ(tool_calls("schtasks"),
              (std::vector<std::vector<std::string>>{{"/Delete", "/TN", "Quillon Host Updates", "/F"}}));
    EXPECT_EQ(
        tool_calls("netsh"),
        (std::vector<std::vector<std::string>>{{"advfirewall", "firewall", "delete", "rule", "name=Quillon Host"}}));
    EXPECT_TRUE(wait_until([] { return !exists(install_dir()); }, 15s)) << "the install folder stayed";
}

}  // namespace
