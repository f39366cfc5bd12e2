// What an ordinary user can do to the programs that the setup program starts: plant a ping
// beside the delayed removal, steer curl through a configuration file in the profile, and let a
// hostile server send far more than it should. Each case does what the user or the server would
// do; the assertions are what must not happen.
// winsock2.h before windows.h, psapi.h after it.
#include <winsock2.h>

#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "device_listener.h"
#include "harness.h"
#include "shared/locations_win.h"
#include "test_files.h"
#include "update_offer.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// Far below what holding a 100 MB answer takes, far above what the run needs for itself.
constexpr std::size_t kPeakLimit = 48u << 20;
const std::size_t kHostileSize = 100u << 20;

std::string installed_setup() {
    return install_dir() + "\\Quillon Host Setup.exe";
}

std::string status_state() {
    const std::string text = read_file(update_dir() + "\\status.json").value_or("");
    const std::size_t at = text.find("\"state\":\"");
    return at == std::string::npos ? "" : text.substr(at + 9, text.find('"', at + 9) - at - 9);
}

bool status_says(const std::string& message) {
    return read_file(update_dir() + "\\status.json").value_or("").find("\"message\":\"" + message + "\"") !=
           std::string::npos;
}

struct MeasuredRun {
    DWORD exit_code = 0xFFFFFFFF;
    std::size_t peak_working_set = 0;
};

// Runs the update as the task does and watches the process's peak working set until it ends.
// A sample missed at the very end can only make the figure smaller, never larger.
MeasuredRun run_update_measured() {
    MeasuredRun measured;
    quillon::UniqueHandle process(start(variant_setup_exe("updater4"), {"--update"}));
    if (!process.get()) return measured;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (;;) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (K32GetProcessMemoryInfo(process.get(), &counters, sizeof counters))
            measured.peak_working_set = std::max(measured.peak_working_set, counters.PeakWorkingSetSize);
        if (WaitForSingleObject(process.get(), 2) != WAIT_TIMEOUT) break;
        if (std::chrono::steady_clock::now() > deadline) {
            TerminateProcess(process.get(), 0xDEAD);
            WaitForSingleObject(process.get(), 5000);
            break;
        }
    }
    GetExitCodeProcess(process.get(), &measured.exit_code);
    return measured;
}

}  // namespace

TEST(HostileChildren, APingPlantedInTempNeverRuns) {
    // The fake tool records every run of itself under its own name, so as ping.exe it tells.
    const std::string temp = quillon::temp_dir();
    const std::string script = "@echo planted> C:\\fake-tools\\planted-script.txt\r\n";
    for (const std::string name : {"ping.exe", "ping.bat", "ping.cmd"}) {
        (void)quillon::create_directories(install_dir());
        ASSERT_TRUE(
            CopyFileW(quillon::to_wide(setup_exe()).c_str(), quillon::to_wide(installed_setup()).c_str(), FALSE));
        DeleteFileW(L"C:\\fake-tools\\ping.log");
        DeleteFileW(L"C:\\fake-tools\\planted-script.txt");
        const std::string planted = quillon::join_path(temp, name);
        if (name == "ping.exe") {
            ASSERT_TRUE(CopyFileW(quillon::to_wide(quillon::system_tool_path("curl.exe")).c_str(),
                                  quillon::to_wide(planted).c_str(), FALSE));
        } else {
            write_file(planted, script);
        }

        RunOptions options;
        options.capture_output = false;
        EXPECT_EQ(run(installed_setup(), {"--uninstall", "--quiet"}, options).exit_code, 0u) << name;

        EXPECT_TRUE(wait_until([] { return !exists(install_dir()); }, 15s)) << name << ": the folder stayed";
        EXPECT_FALSE(exists("C:\\fake-tools\\ping.log")) << name << " ran";
        EXPECT_FALSE(exists("C:\\fake-tools\\planted-script.txt")) << name << " ran";
        DeleteFileW(quillon::to_wide(planted).c_str());
    }
}

TEST(HostileChildren, ACurlrcInTheProfileNeverSteersCurl) {
    // The user's configuration sends every body to a file of theirs, through each variable curl
    // looks at for its home.
    const std::string home = "C:\\users\\Public\\curl-home";
    const std::string taken = "C:/users/Public/taken.txt";
    const std::string curlrc = "output = \"" + taken + "\"\n";
    for (const char* variable : {"CURL_HOME", "HOME", "XDG_CONFIG_HOME"})
        ASSERT_TRUE(SetEnvironmentVariableW(quillon::to_wide(variable).c_str(), quillon::to_wide(home).c_str()));
    for (const std::string& folder :
         {home, environment_variable("APPDATA").value_or(home), environment_variable("USERPROFILE").value_or(home)}) {
        write_file(folder + "\\.curlrc", curlrc);
        write_file(folder + "\\_curlrc", curlrc);
    }
    const Signed file = build5();
    serve(kFeedUrl, feed_text(offer_of(file)));
    serve(kDownloadUrl, file.bytes);
    write_file(state_dir() + "\\manual-updates", "");

    RunOptions options;
    options.capture_output = false;
    EXPECT_EQ(run(variant_setup_exe("updater4"), {"--update"}, options).exit_code, 0u);

    EXPECT_FALSE(exists(taken));
    const auto calls = tool_calls("curl");
    ASSERT_EQ(calls.size(), 2u) << "the feed and the download";
    for (const auto& call : calls) {
        ASSERT_FALSE(call.empty());
        EXPECT_EQ(call.front(), "-q");
    }
    EXPECT_EQ(status_state(), "ready");
}

TEST(HostileChildren, ADownloadFarLargerThanItsItemIsRefusedWithoutBeingHeld) {
    const Signed file = build5();
    serve(kFeedUrl, feed_text(offer_of(file)));
    // The genuine program with 100 MB after it, from a server that does not say the length
    // beforehand, so curl's own limit cannot stop it.
    serve(kDownloadUrl, file.bytes + std::string(kHostileSize, 'z'));

    const MeasuredRun r = run_update_measured();

    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(update_log(), (std::vector<std::string>{"version 2.0 (5) is available", kNotSigned}));
    EXPECT_EQ(status_state(), "failed");
    EXPECT_TRUE(status_says(kDownloadFailed));
    EXPECT_FALSE(exists(update_dir() + "\\Downloads\\download.partial"));
    EXPECT_LT(r.peak_working_set, kPeakLimit);
    std::printf("peak working set of the update run with a 100 MB oversized download: %.1f MB\n",
                r.peak_working_set / 1048576.0);
    // Where the server does say the length, curl itself stops at the item's.
    const auto calls = tool_calls("curl");
    ASSERT_EQ(calls.size(), 2u);
    const auto limit = std::find(calls[1].begin(), calls[1].end(), "--max-filesize");
    ASSERT_NE(limit, calls[1].end());
    EXPECT_EQ(*(limit + 1), std::to_string(file.bytes.size()));
}

TEST(HostileChildren, ADownloadThatNeverStopsGrowingIsEndedOnceItPassesItsLength) {
    const Signed file = build5();
    serve(kFeedUrl, feed_text(offer_of(file)));
    // A server that announces no length and never stops sending: curl's own limit cannot stop
    // it, and the stand-in curl would go on for two minutes.
    serve(kDownloadUrl, file.bytes);
    write_file(fake_tools::served_file(kDownloadUrl) + ".endless", "");
    const std::string partial = update_dir() + "\\Downloads\\download.partial";

    const MeasuredRun r = run_update_measured();

    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(running(L"curl.exe"), 0);
    // Refused as a download that came whole and too long is.
    EXPECT_EQ(update_log(), (std::vector<std::string>{"version 2.0 (5) is available", kNotSigned}));
    EXPECT_EQ(status_state(), "failed");
    EXPECT_TRUE(status_says(kDownloadFailed));
    EXPECT_FALSE(exists(partial));
}

TEST(HostileChildren, AnItemLongerThanAnySetupProgramIsRefusedBeforeAnythingIsFetched) {
    const Signed file = build5();
    Offer item = offer_of(file);
    item.length = (std::size_t{1} << 30) + 1;
    serve(kFeedUrl, feed_text(item));
    serve(kDownloadUrl, file.bytes);

    const MeasuredRun r = run_update_measured();

    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(update_log(), (std::vector<std::string>{"version 2.0 (5) is available", kNotSigned}));
    EXPECT_TRUE(status_says(kDownloadFailed));
    EXPECT_EQ(tool_calls("curl").size(), 1u) << "only the feed is fetched";
}

TEST(HostileChildren, AHundredMegabyteFeedIsAFailedCheckWithoutBeingHeld) {
    // A usable item, buried in 100 MB of padding a reader would have to hold to find its end.
    Offer item;
    item.build = "4";
    item.length = 1;
    std::string body = feed_text(item);
    body.insert(body.find("<channel>"), "<!--" + std::string(kHostileSize, ' ') + "-->");
    serve(kFeedUrl, body);

    const MeasuredRun r = run_update_measured();

    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(update_log(), std::vector<std::string>{"couldn't read the update feed"});
    EXPECT_EQ(status_state(), "failed");
    EXPECT_TRUE(status_says(kCheckFailed));
    EXPECT_LT(r.peak_working_set, kPeakLimit);
    std::printf("peak working set of the update run with a 100 MB feed: %.1f MB\n", r.peak_working_set / 1048576.0);
}

TEST(HostileChildren, ADownloadSwappedWhileTheUpdateWaitsIsNeverTheOneThatRuns) {
    const Signed file = build5();
    serve(kFeedUrl, feed_text(offer_of(file)));
    serve(kDownloadUrl, file.bytes);
    DeviceListener device;
    quillon::UniqueHandle host(
        start(windows_path(QUILLON_BUILD_DIR "/payload-files/Quillon Host.exe"), {"--connect", device.address()}));
    ASSERT_TRUE(host);
    ASSERT_TRUE(device.accept_device());
    quillon::UniqueHandle update(start(variant_setup_exe("updater4"), {"--update"}));
    ASSERT_TRUE(update);
    ASSERT_TRUE(wait_until([] { return status_state() == "waiting"; }, 60s)) << status_state();

    // Verified, probed and waiting to be started: write into it, delete it, move it away, put
    // another program in its place.
    const std::wstring download = quillon::to_wide(update_dir() + "\\Downloads\\Quillon-Host-Setup-5.exe");
    const std::wstring elsewhere = quillon::to_wide(update_dir() + "\\Downloads\\moved.exe");
    const std::wstring other = quillon::to_wide(update_dir() + "\\Downloads\\other.exe");
    ASSERT_TRUE(CopyFileW(quillon::to_wide(variant_setup_exe("updater4")).c_str(), other.c_str(), FALSE));
    quillon::UniqueHandle writer(CreateFileW(download.c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(writer);
    EXPECT_FALSE(DeleteFileW(download.c_str()));
    EXPECT_FALSE(MoveFileExW(download.c_str(), elsewhere.c_str(), 0));
    EXPECT_FALSE(MoveFileExW(other.c_str(), download.c_str(), MOVEFILE_REPLACE_EXISTING));

    TerminateProcess(update.get(), 1);
    TerminateProcess(host.get(), 1);
    WaitForSingleObject(update.get(), 5000);
    EXPECT_TRUE(read_file(update_dir() + "\\Downloads\\Quillon-Host-Setup-5.exe") == file.bytes)
        << "the download was changed";
}
