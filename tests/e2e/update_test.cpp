// The update run of the real setup program, as the scheduled task starts it: "--update", with the
// fake curl.exe serving the feed and the downloads. The updater is a build-4 variant that trusts a
// test key; the downloads it is offered are the signed build-5 variant (a genuine update), the
// build-4 variant served as build 5 (a download that says another build) and a signed file that is
// no program. Most cases prepare only what the update run reads; one case goes the whole road from
// an install of build 4 to build 5 installed by the update. What a web server does to the transfers
// is tested with the real curl in real_curl_update_test.cpp; here, the stand-in records curl's
// arguments and stages what no server can (curl failing without a server, a kept download).
// winsock2.h before windows.h, tlhelp32.h after it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "debugged_run.h"
#include "device_listener.h"
#include "harness.h"
#include "update/device_wait_win.h"
#include "update_offer.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

const std::string kHost(QUILLON_TEST_DOWNLOAD_HOST);
const std::string kStandinLog = "C:\\ProgramData\\Quillon Host Standin\\host.log";
const std::vector<std::string> kCurlOptions = {"-q",          "--silent",      "--fail", "--location",   "--proto",
                                               "=https,http", "--proto-redir", "=https", "--max-redirs", "5"};

std::string partial_download() {
    return downloads() + "\\download.partial";
}

Signed build4() {
    return signed_file(variant_setup_exe("updater4"));
}
Signed not_a_program() {
    return signed_file(windows_path(QUILLON_UPDATE_KEY_DIR "/not-a-program.bin"));
}
// The recording fake tool, signed: saved as Quillon-Host-Setup-5.exe it answers "--print-build"
// with 5 and records its calls as "quillon-host-setup-5" instead of installing anything.
Signed standin_setup() {
    return signed_file(windows_path(QUILLON_BUILD_DIR "/fake_tool.exe"));
}
const std::string kStandinSetup = "quillon-host-setup-5";

RunResult run_update(const std::string& program = updater()) {
    RunOptions options;
    options.timeout = 120s;
    // The new setup program inherits our standard handles: nothing to wait for on a pipe.
    options.capture_output = false;
    return run(program, {"--update"}, options);
}

// Has every fake tool, and the stand-in setup program, note what status.json holds as it starts.
void watch_status() {
    write_file("C:\\fake-tools\\watched-file", update_dir() + "\\status.json");
}

// What status.json held as each call of a fake tool started.
std::vector<std::string> status_seen_by(const std::string& tool) {
    std::vector<std::string> seen;
    const std::string text = read_file("C:\\fake-tools\\" + tool + ".seen").value_or("");
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        seen.push_back(without_time(text.substr(start, end - start)));
    return seen;
}

std::vector<std::string> feed_call() {
    std::vector<std::string> call = kCurlOptions;
    call.insert(call.end(), {"--max-time", "60", "--max-filesize", "16777216", kFeedUrl});
    return call;
}

// A download may be no larger than the item says.
std::vector<std::string> download_call(std::size_t length = build5().bytes.size()) {
    std::vector<std::string> call = kCurlOptions;
    call.insert(call.end(), {"--max-time", "1800", "--max-filesize", std::to_string(length), "--output",
                             partial_download(), kDownloadUrl});
    return call;
}

// Starts the stand-in host from this build's payload with a connection to `device`.
HANDLE start_connected_host(DeviceListener& device) {
    HANDLE host =
        start(windows_path(QUILLON_BUILD_DIR "/payload-files/Quillon Host.exe"), {"--connect", device.address()});
    EXPECT_TRUE(host);
    EXPECT_TRUE(device.accept_device());
    // The run's probes read the system's connection table: the host counts as connected once
    // that table shows its connection as the run's probe would (it names a connection's owner
    // only once the connection has carried data, the greeting).
    EXPECT_TRUE(wait_until([] { return quillon::count_host_connections() == 1; }, 30s))
        << "the connection table never showed the host's connection";
    return host;
}

TEST(UpdateCheck, AFeedThatCannotBeFetchedIsAFailedCheck) {
    const std::vector<int> causes = {22 /* HTTP error, nothing served */, 28 /* time limit */, 6 /* no host */};
    for (int cause : causes) {
        if (cause != 22) serve_exit_code(kFeedUrl, cause);
        clear_tool_calls("curl");
        write_file(update_dir() + "\\updates.log", "");

        const RunResult r = run_update();

        EXPECT_EQ(r.exit_code, 0u);
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_EQ(update_log(), std::vector<std::string>{"couldn't read the update feed"}) << cause;
        EXPECT_EQ(status(), expected_status("failed", false, &kCheckFailed));
        EXPECT_EQ(tool_calls("curl"), std::vector<std::vector<std::string>>{feed_call()});
    }
}

TEST(UpdateCheck, AFeedWithNoUsableItemIsAFailedCheck) {
    Offer unusable = offer_of(build5());
    unusable.build = "5x";
    const std::vector<std::string> feeds = {"", "<rss><channel></channel></rss>", "\xff\xfe<item>"};
    for (const std::string& feed : feeds) {
        serve(kFeedUrl, feed);
        write_file(update_dir() + "\\updates.log", "");
        EXPECT_EQ(run_update().exit_code, 0u);
        EXPECT_EQ(update_log(), std::vector<std::string>{"the update feed has no usable item"});
        EXPECT_EQ(status(), expected_status("failed", false, &kCheckFailed));
    }
    serve_feed(unusable);
    write_file(update_dir() + "\\updates.log", "");
    run_update();
    EXPECT_EQ(update_log(), std::vector<std::string>{"the update feed has no usable item"});
}

TEST(UpdateCheck, TheSameBuildIsCurrentAndNothingIsDownloaded) {
    Offer same = offer_of(build5());
    same.build = "4";
    serve_feed(same);
    serve(kDownloadUrl, build5().bytes);

    EXPECT_EQ(run_update().exit_code, 0u);

    EXPECT_EQ(status(), expected_status("current", false, nullptr));
    EXPECT_TRUE(update_log().empty());
    EXPECT_EQ(tool_calls("curl").size(), 1u);
    EXPECT_FALSE(exists(downloads()));
}

// Which addresses lie on the download path is the unit tests' table; here, that the run obeys it.
TEST(UpdateCheck, AnAddressOutsideTheDownloadPathIsIgnored) {
    const std::string url = "https://" + kHost + ".example.org/download/Quillon-Host-Setup-2.0.exe";
    Offer elsewhere = offer_of(build5());
    elsewhere.url = url;
    serve_feed(elsewhere);
    serve(url, build5().bytes);

    EXPECT_EQ(run_update().exit_code, 0u);

    EXPECT_EQ(update_log(), std::vector<std::string>{"ignoring an update from " + url});
    // Shown as a failed check rather than leaving "checking" up until the next run.
    EXPECT_EQ(status(), expected_status("failed", false, &kCheckFailed));
    EXPECT_EQ(tool_calls("curl"), std::vector<std::vector<std::string>>{feed_call()});
    EXPECT_FALSE(exists(downloads()));
}

TEST(UpdateDownload, ADownloadThatIsNotSignedByTheKeyIsDeleted) {
    struct Case {
        const char* what;
        Offer offer;
    };
    Offer longer = offer_of(build5());
    longer.length += 1;
    Offer shorter = offer_of(build5());
    shorter.length -= 1;
    Offer other_signature = offer_of(build5());
    other_signature.signature = build4().signature;
    Offer no_signature = offer_of(build5());
    no_signature.signature = "";
    const Case cases[] = {{"one byte longer", longer},
                          {"one byte shorter", shorter},
                          {"another file's signature", other_signature},
                          {"no signature", no_signature}};
    serve(kDownloadUrl, build5().bytes);
    for (const Case& c : cases) {
        serve_feed(c.offer);
        write_file(update_dir() + "\\updates.log", "");
        clear_tool_calls("curl");

        EXPECT_EQ(run_update().exit_code, 0u);

        EXPECT_EQ(update_log(), (std::vector<std::string>{"version 2.0 (5) is available", kNotSigned})) << c.what;
        EXPECT_EQ(status(), expected_status("failed", true, &kDownloadFailed)) << c.what;
        EXPECT_EQ(tool_calls("curl"),
                  (std::vector<std::vector<std::string>>{feed_call(), download_call(c.offer.length)}));
        EXPECT_TRUE(names_in(downloads()).empty()) << c.what;
    }
}

// The system's description of an error, as the program gives it; Wine words its messages
// differently from Windows, so the text comes from the system here too.
std::string system_description(DWORD code) {
    wchar_t buffer[512]{};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                  512, nullptr);
    while (length > 0 && std::wstring_view(L" \t\r\n").find(buffer[length - 1]) != std::wstring_view::npos)
        --length;
    return quillon::from_wide(std::wstring_view(buffer, length)) + " (os error " + std::to_string(code) + ")";
}

void clear_downloads() {
    for (const std::string& name : names_in(downloads())) {
        DeleteFileW(quillon::to_wide(downloads() + "\\" + name).c_str());
        RemoveDirectoryW(quillon::to_wide(downloads() + "\\" + name).c_str());
    }
    RemoveDirectoryW(quillon::to_wide(downloads()).c_str());
    DeleteFileW(quillon::to_wide(downloads()).c_str());
}

TEST(UpdateDownload, AFolderFileOrRenameThatFailsIsAFailedDownloadWithTheSystemsWords) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        // The failing call, repeated by the test after the run to learn the system's error.
        std::function<DWORD()> same_failure;
        std::vector<std::vector<std::string>> curl_calls;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"a file where the download folder goes",
         [] { write_file(downloads(), "not a folder"); },
         [] {
             CreateDirectoryW(quillon::to_wide(downloads()).c_str(), nullptr);
             return GetLastError();
         },
         {feed_call()},
         {}},
        {"a folder with the download's final name",
         [] { make_directories(final_download()); },
         [] {
             write_file(downloads() + "\\probe.partial", "");
             MoveFileExW(quillon::to_wide(downloads() + "\\probe.partial").c_str(),
                         quillon::to_wide(final_download()).c_str(), MOVEFILE_REPLACE_EXISTING);
             const DWORD error = GetLastError();
             DeleteFileW(quillon::to_wide(downloads() + "\\probe.partial").c_str());
             return error;
         },
         {feed_call(), download_call()},
         {"Quillon-Host-Setup-5.exe", "download.partial"}},
        // Last, since the exit code it serves stays in place.
        {"curl leaves no file to read",
         [] { serve_exit_code(kDownloadUrl, 0); },
         [] {
             HANDLE partial = CreateFileW(quillon::to_wide(partial_download()).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
             const DWORD error = GetLastError();
             if (partial == INVALID_HANDLE_VALUE) return error;
             CloseHandle(partial);
             return DWORD{0};
         },
         {feed_call(), download_call()},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_downloads();
        clear_tool_calls("curl");
        write_file(update_dir() + "\\updates.log", "");
        offer(build5());
        c.prepare();

        EXPECT_EQ(run_update().exit_code, 0u);

        const DWORD error = c.same_failure();
        ASSERT_NE(error, 0u);
        EXPECT_EQ(update_log(), (std::vector<std::string>{"version 2.0 (5) is available",
                                                          "download failed: " + system_description(error)}));
        EXPECT_EQ(status(), expected_status("failed", true, &kDownloadFailed));
        EXPECT_EQ(tool_calls("curl"), c.curl_calls);
        EXPECT_EQ(names_in(downloads()), c.left);
    }
}

TEST(UpdateDownload, ADownloadThatSaysAnotherBuildIsDeleted) {
    struct Case {
        const char* what;
        Signed file;
        std::string shown;
    };
    const Case cases[] = {{"the build-4 program", build4(), "Some(4)"},
                          {"a signed file that is no program", not_a_program(), "None"}};
    for (const Case& c : cases) {
        offer(c.file);
        write_file(update_dir() + "\\updates.log", "");

        EXPECT_EQ(run_update().exit_code, 0u);

        EXPECT_EQ(update_log(), (std::vector<std::string>{"version 2.0 (5) is available",
                                                          "the downloaded setup says build " + c.shown + ", not 5"}))
            << c.what;
        EXPECT_EQ(status(), expected_status("failed", true, &kCheckOutFailed)) << c.what;
        EXPECT_TRUE(names_in(downloads()).empty()) << c.what;
    }
}

// A download that never answers its build probe is ended at the time limit and counts as one
// that printed nothing. This updater gives up after ten seconds where a release waits a minute.
TEST(UpdateDownload, ADownloadWhoseProbeNeverAnswersIsDeletedAsPrintingNothing) {
    offer(standin_setup());
    write_file("C:\\fake-tools\\probe-hangs", "");

    EXPECT_EQ(run_update(variant_setup_exe("briefwait4")).exit_code, 0u);

    EXPECT_EQ(update_log(), (std::vector<std::string>{"version 2.0 (5) is available",
                                                      "the downloaded setup says build None, not 5"}));
    EXPECT_EQ(status(), expected_status("failed", true, &kCheckOutFailed));
    EXPECT_TRUE(names_in(downloads()).empty());
    // It was asked, and it was ended rather than left hanging.
    EXPECT_EQ(tool_calls(kStandinSetup), std::vector<std::vector<std::string>>{{"--print-build"}});
    EXPECT_EQ(running(L"Quillon-Host-Setup-5.exe"), 0);
}

TEST(UpdateInstall, ManualUpdatesLeaveAVerifiedDownloadReady) {
    offer(build5());
    write_file(state_dir() + "\\manual-updates", "");

    EXPECT_EQ(run_update().exit_code, 0u);

    const std::string ready = "Ready to install when you choose Install Now.";
    EXPECT_EQ(status(), expected_status("ready", true, &ready));
    EXPECT_EQ(update_log(), std::vector<std::string>{"version 2.0 (5) is available"});
    EXPECT_EQ(read_file(final_download()), build5().bytes);
    EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"Quillon-Host-Setup-5.exe"});
    EXPECT_TRUE(exists(state_dir() + "\\manual-updates"));
    EXPECT_TRUE(tool_calls("taskkill").empty());
}

TEST(UpdateInstall, AVerifiedEarlierDownloadIsUsedAgainAndABadOneIsReplaced) {
    offer(build5());
    write_file(state_dir() + "\\manual-updates", "");
    write_file(final_download(), build5().bytes);

    run_update();

    EXPECT_EQ(tool_calls("curl"), std::vector<std::vector<std::string>>{feed_call()});
    EXPECT_EQ(status().substr(0, 18), "{\"state\":\"ready\",\"");

    write_file(final_download(), "tampered with since the last run");
    clear_tool_calls("curl");
    run_update();

    EXPECT_EQ(tool_calls("curl"), (std::vector<std::vector<std::string>>{feed_call(), download_call()}));
    EXPECT_EQ(read_file(final_download()), build5().bytes);
    EXPECT_EQ(status().substr(0, 18), "{\"state\":\"ready\",\"");
}

TEST(UpdateInstall, TidyingKeepsOnlyDownloadsOfNewerBuilds) {
    // Names that differ from a kept one only in letter case cannot sit beside it on this file
    // system; the unit tests of the naming rule cover them.
    const std::vector<std::string> kept = {"Quillon-Host-Setup-+7.exe", "Quillon-Host-Setup-05.exe",
                                           "Quillon-Host-Setup-5.exe"};
    const std::vector<std::string> removed = {"Quillon-Host-Setup-4.exe",
                                              "Quillon-Host-Setup-.exe",
                                              "Quillon-Host-Setup--5.exe",
                                              "Quillon-Host-Setup-5.exe.old",
                                              "Quillon-Host-Setup-4294967296.exe",
                                              "download.partial",
                                              "notes.txt"};
    for (const std::string& name : kept)
        write_file(downloads() + "\\" + name, "kept");
    for (const std::string& name : removed)
        write_file(downloads() + "\\" + name, "removed");
    write_file(downloads() + "\\read-only.txt", "removed too");
    SetFileAttributesW(quillon::to_wide(downloads() + "\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    write_file(downloads() + "\\sub-folder\\inside.txt", "a folder is not deleted as a file");
    write_file(install_dir() + "\\Quillon Host Setup.old", "left by an install");

    // Tidying comes before the feed, so it happens also when the feed cannot be read.
    EXPECT_EQ(run_update().exit_code, 0u);

    std::vector<std::string> expected = kept;
    expected.push_back("sub-folder");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(downloads()), expected);
    EXPECT_TRUE(exists(downloads() + "\\sub-folder\\inside.txt"));
    EXPECT_FALSE(exists(install_dir() + "\\Quillon Host Setup.old"));
    EXPECT_EQ(update_log(), std::vector<std::string>{"couldn't read the update feed"});
}

TEST(UpdateInstall, AnInstallRequestInstallsAtOnceEvenWithManualUpdatesAndADevice) {
    struct Case {
        const char* what;
        bool manual_updates;
        bool read_only;
        bool folder_held;  // by another program without delete sharing, as a console in it does
    };
    const Case cases[] = {
        {"install-now alone", false, false, false},
        {"install-now and manual-updates", true, false, false},
        {"a read-only install-now", false, true, false},
        {"install-now and manual-updates in a folder another program holds", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        offer(build5());
        write_file(update_dir() + "\\updates.log", "");
        write_file(state_dir() + "\\install-now", "");
        if (c.read_only)
            SetFileAttributesW(quillon::to_wide(state_dir() + "\\install-now").c_str(), FILE_ATTRIBUTE_READONLY);
        if (c.manual_updates) write_file(state_dir() + "\\manual-updates", "");
        quillon::UniqueHandle holder;
        if (c.folder_held) {
            holder.reset(CreateFileW(quillon::to_wide(state_dir()).c_str(), FILE_TRAVERSE | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            ASSERT_TRUE(holder);
        }
        DeviceListener device;
        quillon::UniqueHandle host(start_connected_host(device));

        const auto started = std::chrono::steady_clock::now();
        const RunResult r = run_update();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        EXPECT_EQ(r.exit_code, 0u);
        EXPECT_LT(seconds, 60.0) << "an install request does not wait for the device";
        EXPECT_EQ(log_of_build("4"),
                  (std::vector<std::string>{"version 2.0 (5) is available", "installing version 2.0 (5)"}));
        EXPECT_FALSE(exists(state_dir() + "\\install-now"));
        EXPECT_EQ(exists(state_dir() + "\\manual-updates"), c.manual_updates);
        // Only an install started with "--from-update" records "installed", and only a quiet one
        // goes on without a box: build 5's own log line shows it was started so.
        ASSERT_TRUE(new_setup_finished());
        const std::vector<std::string> by_new_setup = log_of_build("5");
        EXPECT_NE(std::find(by_new_setup.begin(), by_new_setup.end(), "installed"), by_new_setup.end())
            << (by_new_setup.empty() ? "" : by_new_setup.back());
        DeleteFileW(quillon::to_wide(state_dir() + "\\manual-updates").c_str());
        clear_tool_calls("taskkill");
    }
}

// The one case that waits the real two quiet minutes.
TEST(UpdateInstall, AConnectedDeviceHoldsTheInstallUntilTwoQuietMinutesHavePassed) {
    offer(build5());
    DeviceListener device;
    quillon::UniqueHandle host(start_connected_host(device));

    quillon::UniqueHandle update(start(updater(), {"--update"}));
    ASSERT_TRUE(update);
    const std::string waiting = "Installs once no device is connected.";
    ASSERT_TRUE(wait_until([&] { return status() == expected_status("waiting", true, &waiting); }, 60s)) << status();
    const auto waiting_since = std::chrono::steady_clock::now();

    // Two probes later the device is still there and the run still waits.
    Sleep(25'000);
    EXPECT_EQ(WaitForSingleObject(update.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(status(), expected_status("waiting", true, &waiting));
    // What the quiet time below is measured from: until now the host ran, its connection was
    // open and the system's connection table showed it as the host's, as the run's probes see it.
    EXPECT_EQ(WaitForSingleObject(host.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the host ended by itself";
    EXPECT_TRUE(device.still_connected()) << "the host's connection closed by itself";
    EXPECT_EQ(quillon::count_host_connections(), 1u) << "the connection table does not show the host's connection";

    TerminateProcess(host.get(), 1);
    const auto device_gone = std::chrono::steady_clock::now();
    ASSERT_EQ(WaitForSingleObject(update.get(), 200'000), static_cast<DWORD>(WAIT_OBJECT_0));
    const auto installed = std::chrono::steady_clock::now();

    EXPECT_EQ(log_of_build("4"),
              (std::vector<std::string>{"version 2.0 (5) is available", "installing version 2.0 (5)"}));
    const double quiet = std::chrono::duration<double>(installed - device_gone).count();
    EXPECT_GE(quiet, 110.0);
    std::printf("waited %.1f s with the device connected, then %.1f s of quiet before installing\n",
                std::chrono::duration<double>(device_gone - waiting_since).count(), quiet);
    EXPECT_TRUE(new_setup_finished());
}

TEST(UpdateInstall, ADeviceThatStaysConnectedLeavesTheRunWaitingForTheNextStart) {
    offer(standin_setup());
    DeviceListener device;
    quillon::UniqueHandle host(start_connected_host(device));

    // This updater gives up after a second where a release waits 6000.
    EXPECT_EQ(run_update(variant_setup_exe("briefwait4")).exit_code, 0u);

    EXPECT_EQ(update_log(), (std::vector<std::string>{"version 2.0 (5) is available",
                                                      "a device stayed connected; trying again later"}));
    const std::string waiting = "Installs once no device is connected.";
    EXPECT_EQ(status(), expected_status("waiting", true, &waiting));
    // The verified download stays for the next run; it was asked its build and nothing more.
    EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"Quillon-Host-Setup-5.exe"});
    EXPECT_EQ(tool_calls(kStandinSetup), std::vector<std::vector<std::string>>{{"--print-build"}});
}

// The start of the new setup program fails for real: while its build probe holds the run, the
// download folder is moved away, so the verified program is no longer at the path it is started
// by. The run is stopped as it starts the program, to see the state in force at that moment.
TEST(UpdateInstall, ANewSetupThatCannotBeStartedIsAFailedInstall) {
    offer(standin_setup());
    write_file(state_dir() + "\\install-now", "");
    const std::string hold = "C:\\fake-tools\\" + kStandinSetup + ".hold";
    write_file(hold, "");

    DebuggedRun update(updater(), {"--update"});
    ASSERT_TRUE(update);
    ASSERT_TRUE(update.run_until([] { return tool_calls(kStandinSetup).size() == 1; }, 60s));
    const std::string moved = downloads() + ".moved";
    ASSERT_TRUE(MoveFileW(quillon::to_wide(downloads()).c_str(), quillon::to_wide(moved).c_str()))
        << "the download folder could not be moved: " << GetLastError();
    std::string why;
    ASSERT_TRUE(update.stop_at_next_start(&why)) << why;
    DeleteFileW(quillon::to_wide(hold).c_str());
    ASSERT_TRUE(update.run_to_stop(60s));
    const std::string at_start = status();
    const std::vector<std::string> log_at_start = update_log();
    const std::optional<DWORD> exit_code = update.run_to_end(60s);
    ASSERT_TRUE(exit_code);

    // The same start, repeated here, gives the system's error that the run saw.
    std::wstring line = quillon::to_wide("\"" + final_download() + "\" --quiet --from-update");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_FALSE(CreateProcessW(quillon::to_wide(final_download()).c_str(), line.data(), nullptr, nullptr, FALSE,
                                CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
    const DWORD error = GetLastError();

    EXPECT_EQ(*exit_code, 0u);
    const std::vector<std::string> before_start = {"version 2.0 (5) is available", "installing version 2.0 (5)"};
    EXPECT_EQ(log_at_start, before_start);
    EXPECT_EQ(at_start, expected_status("installing", true, nullptr));
    std::vector<std::string> after_start = before_start;
    after_start.push_back("couldn't start the new setup: " + system_description(error));
    EXPECT_EQ(update_log(), after_start);
    EXPECT_EQ(status(), expected_status("failed", true, &kInstallFailed));
    // Asked its build, never started to install; the request was taken and the download stays.
    EXPECT_EQ(tool_calls(kStandinSetup), std::vector<std::vector<std::string>>{{"--print-build"}});
    EXPECT_FALSE(exists(state_dir() + "\\install-now"));
    EXPECT_EQ(read_file(moved + "\\Quillon-Host-Setup-5.exe"), standin_setup().bytes);
}

// The states that a finished run has already overwritten, seen by the programs it runs while
// each state is in force: the fake curl for the feed and the download, the stand-in setup
// program for its build probe and its install.
TEST(UpdateStatus, EachStepShowsItsStateWhileItIsUnderWay) {
    offer(standin_setup());
    write_file(state_dir() + "\\install-now", "");
    watch_status();

    EXPECT_EQ(run_update().exit_code, 0u);

    const std::string checking = expected_status("checking", false, nullptr);
    const std::string downloading = expected_status("downloading", true, nullptr);
    const std::string installing = expected_status("installing", true, nullptr);
    EXPECT_EQ(status_seen_by("curl"), (std::vector<std::string>{checking, downloading}));
    // The install is started without waiting for it.
    ASSERT_TRUE(wait_until([] { return tool_calls(kStandinSetup).size() == 2; }, 30s));
    EXPECT_EQ(tool_calls(kStandinSetup),
              (std::vector<std::vector<std::string>>{{"--print-build"}, {"--quiet", "--from-update"}}));
    EXPECT_EQ(status_seen_by(kStandinSetup), (std::vector<std::string>{downloading, installing}));
    EXPECT_EQ(status(), installing);
}

// From build 4 installed by hand to build 5 installed by the update, as a user's PC goes through it.
TEST(UpdateRoad, Build4InstalledByHandIsUpdatedToBuild5) {
    // WebView2 counts as present, so the install by hand opens the host through explorer.exe.
    const std::wstring runtime_key =
        L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const std::wstring version = L"120.0.2210.91";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, runtime_key.c_str(), L"pv", REG_SZ, version.c_str(),
                              static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RunOptions quiet_pipes;
    quiet_pipes.capture_output = false;  // the host it opens would hold a captured pipe for ever
    const RunResult installed = run(updater(), {}, quiet_pipes);
    ASSERT_EQ(installed.exit_code, 0u);
    EXPECT_TRUE(installed.boxes.empty());
    const std::string setup_copy = install_dir() + "\\Quillon Host Setup.exe";
    ASSERT_TRUE(exists(setup_copy));
    ASSERT_TRUE(wait_until([] { return running(L"Quillon Host.exe") == 1; }, 20s)) << "the host was not opened";

    offer(build5());
    write_file(state_dir() + "\\install-now", "");
    clear_tool_calls("taskkill");
    write_file(update_dir() + "\\updates.log", "");
    write_file(kStandinLog, "");

    const RunResult r = run(setup_copy, {"--update"}, quiet_pipes);
    ASSERT_EQ(r.exit_code, 0u);
    ASSERT_TRUE(new_setup_finished());

    EXPECT_EQ(log_of_build("4"),
              (std::vector<std::string>{"version 2.0 (5) is available", "installing version 2.0 (5)"}));
    EXPECT_EQ(log_of_build("5"), std::vector<std::string>{"installed"});
    EXPECT_EQ(status(), expected_status("current", false, nullptr, "5"));
    // The new setup program copied itself over the setup copy that the update ran from.
    EXPECT_EQ(read_file(setup_copy), build5().bytes);
    const RunResult printed = run(setup_copy, {"--print-build"});
    EXPECT_EQ(printed.output, "5");
    // The download folder went with the install, all but the running new setup program itself.
    const std::vector<std::string> left = names_in(downloads());
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"Quillon-Host-Setup-5.exe"});
    EXPECT_FALSE(exists(partial_download()));
    // The host had been running, so it was stopped and started again in the background.
    EXPECT_EQ(tool_calls("taskkill"), (std::vector<std::vector<std::string>>{{"/F", "/IM", "Quillon Host.exe"}}));
    EXPECT_TRUE(wait_until(
        [] { return read_file(kStandinLog).value_or("").find("started --background") != std::string::npos; }, 20s))
        << read_file(kStandinLog).value_or("");
}

}  // namespace
