// The update run of the real setup program with the real curl.exe in System32, built from Debian's
// curl source, fetching from the tests' own web server over HTTPS (tests/support/web_server.py):
// what a server can do to the feed and to the download, and the whole road from build 4 to build 5.
// The server serves C:\fake-web\ of the prefix, where serve() puts files; a FILE.how beside a file
// changes how it is answered. The stand-in curl stays for what no server can stage (curl missing
// or hanging past the program's own limits, a curl that writes where it should not).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/win/file_system_win.h"
#include "harness.h"
#include "update_offer.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

const std::string kHost = QUILLON_TEST_DOWNLOAD_HOST;
// The same server as another host, and its plain-HTTP side.
const std::string kOtherHost = "127.0.0.2:" + std::to_string(QUILLON_TEST_DOWNLOAD_PORT);
const std::string kPlainHost = "127.0.0.1:" + std::to_string(QUILLON_TEST_DOWNLOAD_PORT + 1);
const std::string kFeedPath = "/download/windows/appcast.xml";
const std::string kDownloadPath = "/download/windows/Quillon-Host-Setup-2.0.exe";
const std::string kCurlFailed = "download failed: the download failed";
const std::string kAvailable = "version 2.0 (5) is available";
const std::string kReady = "Ready to install when you choose Install Now.";
// The feed limit that the update run gives curl and holds curl's output to.
constexpr std::size_t kFeedSizeLimit = 16 * 1024 * 1024;

// How the server answers an address from now on (web_server.py's FILE.how); empty: plainly.
void answer(const std::string& url, const std::string& how) {
    const std::string file = fake_tools::served_file(url) + ".how";
    if (how.empty())
        DeleteFileW(quillon::to_wide(file).c_str());
    else
        write_file(file, how + "\n");
}

// The requests the server saw, "METHOD SCHEME HOST PATH" each; forgotten after each read.
std::vector<std::string> requests() {
    const std::string log = std::string(fake_tools::kWebDir) + "requests.log";
    const std::string text = read_file(log).value_or("");
    DeleteFileW(quillon::to_wide(log).c_str());
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string get(const std::string& host, const std::string& path, const std::string& scheme = "https") {
    return "GET " + scheme + " " + host + " " + path;
}

RunResult run_update(const std::string& program = updater()) {
    RunOptions options;
    options.timeout = 150s;
    options.capture_output = false;  // a new setup program would inherit a captured pipe
    return run(program, {"--update"}, options);
}

// Each case starts from an empty log and download folder. Manual updates are chosen, so that a
// download that should have failed and did not ends the run as "ready" instead of waiting for
// devices to go.
void start_over() {
    write_file(state_dir() + "\\manual-updates", "");
    write_file(update_dir() + "\\updates.log", "");
    for (const std::string& name : names_in(downloads()))
        DeleteFileW(quillon::to_wide(downloads() + "\\" + name).c_str());
    requests();
}

std::string ready_with_item() {
    return expected_status("ready", true, &kReady);
}

struct Answer {
    const char* what;
    std::string how;                     // for the address asked first
    std::vector<std::string> requested;  // by curl, in order
};

TEST(RealCurlFeed, AFeedTheServerRefusesOrCannotFinishIsAFailedCheck) {
    const std::string feed = feed_text(offer_of(build5()));
    const std::string feed_get = get(kHost, kFeedPath);
    const std::vector<std::string> six_times(6, feed_get);
    const Answer answers[] = {
        {"nothing at the address: 404", "", {feed_get}},
        {"a server error: 500", "status 500", {feed_get}},
        {"a redirect to plain HTTP, never followed", "redirect 302 http://" + kPlainHost + kFeedPath, {feed_get}},
        {"a redirect to a file of the machine", "redirect 302 file:///C:/fake-web/feed.xml", {feed_get}},
        {"a redirect to FTP", "redirect 302 ftp://" + kHost + kFeedPath, {feed_get}},
        // The first request and five redirects: curl gives up at the sixth.
        {"a redirect to itself", "redirect 302 " + kFeedPath, six_times},
        {"closed in the middle of the body", "cut 100", {feed_get}},
        {"a length announced larger than what comes", "length " + std::to_string(feed.size() + 1000), {feed_get}},
        {"a length announced past the feed limit", "length " + std::to_string(kFeedSizeLimit + 1), {feed_get}},
        // curl 7.88 does not hold a reply without a length to --max-filesize: the run's own
        // limit on what curl writes ends it.
        {"no length, and more than the feed limit", "chunked " + std::to_string(kFeedSizeLimit + 1), {feed_get}},
    };
    serve(kFeedUrl, feed);
    serve("http://" + kPlainHost + kFeedPath, feed);
    write_file(std::string(fake_tools::kWebDir) + "feed.xml", feed);
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.what);
        start_over();
        if (a.how.empty()) DeleteFileW(quillon::to_wide(fake_tools::served_file(kFeedUrl)).c_str());
        answer(kFeedUrl, a.how);

        EXPECT_EQ(run_update().exit_code, 0u);

        EXPECT_EQ(update_log(), std::vector<std::string>{"couldn't read the update feed"});
        EXPECT_EQ(status(), expected_status("failed", false, &kCheckFailed));
        EXPECT_EQ(requests(), a.requested);
        EXPECT_FALSE(exists(downloads()));
        serve(kFeedUrl, feed);
    }
}

// The one case that waits out the feed's time limit of a minute.
TEST(RealCurlFeed, AFeedThatComesTooSlowlyIsCutOffAfterAMinute) {
    std::string feed = feed_text(offer_of(build5()));
    feed += std::string(400 * 1024 - feed.size(), '\n');  // a hundred pieces of 4 KiB
    serve(kFeedUrl, feed);
    answer(kFeedUrl, "slow 1000");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_update().exit_code, 0u);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_GE(seconds, 60.0);
    EXPECT_LT(seconds, 90.0);
    EXPECT_EQ(update_log(), std::vector<std::string>{"couldn't read the update feed"});
    EXPECT_EQ(status(), expected_status("failed", false, &kCheckFailed));
}

TEST(RealCurlFeed, AnEmptyFeedHasNoUsableItem) {
    serve(kFeedUrl, "");

    EXPECT_EQ(run_update().exit_code, 0u);

    EXPECT_EQ(update_log(), std::vector<std::string>{"the update feed has no usable item"});
    EXPECT_EQ(status(), expected_status("failed", false, &kCheckFailed));
}

// Redirects over HTTPS are followed, to another host too: the feed is only an offer, and what it
// offers must still come from the download path and carry the update key's signature.
TEST(RealCurlFeed, RedirectsOverHttpsAreFollowed) {
    Offer same = offer_of(build5());
    same.build = "4";
    const std::string feed = feed_text(same);
    const std::string moved = "/download/moved/appcast.xml";
    const Answer answers[] = {
        {"a relative redirect", "redirect 302 " + moved, {get(kHost, kFeedPath), get(kHost, moved)}},
        {"an absolute redirect", "redirect 301 https://" + kHost + moved, {get(kHost, kFeedPath), get(kHost, moved)}},
        {"a redirect to another host",
         "redirect 307 https://" + kOtherHost + moved,
         {get(kHost, kFeedPath), get(kOtherHost, moved)}},
        {"no length, sent in chunks", "chunked 0", {get(kHost, kFeedPath)}},
    };
    serve(kFeedUrl, "");
    serve("https://" + kHost + moved, feed);
    serve("https://" + kOtherHost + moved, feed);
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.what);
        start_over();
        serve(kFeedUrl, a.how.starts_with("chunked") ? feed : "");
        answer(kFeedUrl, a.how);

        EXPECT_EQ(run_update().exit_code, 0u);

        EXPECT_EQ(status(), expected_status("current", false, nullptr));
        EXPECT_TRUE(update_log().empty());
        EXPECT_EQ(requests(), a.requested);
    }
}

TEST(RealCurlDownload, ADownloadTheServerRefusesOrCannotFinishIsAFailedDownload) {
    const Signed update = build5();
    const std::string download_get = get(kHost, kDownloadPath);
    struct Case {
        const char* what;
        std::string body;  // none: not served
        std::string how;
        std::size_t requests;
        std::vector<std::string> left;  // in the download folder
    };
    const std::vector<std::string> nothing;
    const std::vector<std::string> partial = {"download.partial"};
    const Case cases[] = {
        // With --fail, curl writes nothing of an error page.
        {"nothing at the address: 404", "", "", 1, nothing},
        {"a server error: 500", update.bytes, "status 500", 1, nothing},
        {"a redirect to plain HTTP, never followed", update.bytes, "redirect 302 http://" + kPlainHost + kDownloadPath,
         1, nothing},
        {"a redirect to itself", update.bytes, "redirect 302 " + kDownloadPath, 6, nothing},
        // What came is kept until the next run's tidying.
        {"closed in the middle of the body", update.bytes, "cut " + std::to_string(update.bytes.size() / 2), 1,
         partial},
        {"the item's length announced, less sent", update.bytes.substr(0, update.bytes.size() - 10),
         "length " + std::to_string(update.bytes.size()), 1, partial},
        // --max-filesize refuses an announced length above the item's before anything is written.
        {"a length announced past the item's", update.bytes, "length " + std::to_string(update.bytes.size() + 1), 1,
         nothing},
    };
    serve_feed(offer_of(update));
    serve("http://" + kPlainHost + kDownloadPath, update.bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_over();
        if (c.body.empty())
            DeleteFileW(quillon::to_wide(fake_tools::served_file(kDownloadUrl)).c_str());
        else
            serve(kDownloadUrl, c.body);
        answer(kDownloadUrl, c.how);

        EXPECT_EQ(run_update().exit_code, 0u);

        EXPECT_EQ(update_log(), (std::vector<std::string>{kAvailable, kCurlFailed}));
        EXPECT_EQ(status(), expected_status("failed", true, &kDownloadFailed));
        std::vector<std::string> expected(c.requests + 1, download_get);
        expected[0] = get(kHost, kFeedPath);
        EXPECT_EQ(requests(), expected);
        EXPECT_EQ(names_in(downloads()), c.left);
    }
}

TEST(RealCurlDownload, ADownloadThatIsNotTheSignedFileIsDeleted) {
    const Signed update = build5();
    std::string altered = update.bytes;
    altered[altered.size() / 2] ^= 0x01;
    struct Case {
        const char* what;
        std::string body;
        std::string how;
    };
    const Case cases[] = {
        {"one byte changed", altered, ""},
        {"one byte short", update.bytes.substr(0, update.bytes.size() - 1), ""},
        // No length, so curl does not stop at the item's length: the run's watch of the file does.
        // Were it not stopped, it would run for minutes, past the time the test gives the run.
        {"no length, and growing past the item's", update.bytes, "chunked 1073741824\nslow 1"},
    };
    serve_feed(offer_of(update));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_over();
        serve(kDownloadUrl, c.body);
        answer(kDownloadUrl, c.how);

        const RunResult r = run_update();

        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0u);
        EXPECT_EQ(update_log(), (std::vector<std::string>{kAvailable, kNotSigned}));
        EXPECT_EQ(status(), expected_status("failed", true, &kDownloadFailed));
        EXPECT_TRUE(names_in(downloads()).empty());
    }
}

TEST(RealCurlDownload, ADownloadFollowsRedirectsOverHttpsAndIsKeptReady) {
    const Signed update = build5();
    const std::string moved = "/download/builds/5/Quillon-Host-Setup.exe";
    const Answer answers[] = {
        {"served at the address", "", {get(kHost, kDownloadPath)}},
        {"a relative redirect", "redirect 302 " + moved, {get(kHost, kDownloadPath), get(kHost, moved)}},
        {"an absolute redirect",
         "redirect 308 https://" + kHost + moved,
         {get(kHost, kDownloadPath), get(kHost, moved)}},
        // As a download server hands files to a delivery network; the signature decides.
        {"a redirect to another host",
         "redirect 302 https://" + kOtherHost + moved,
         {get(kHost, kDownloadPath), get(kOtherHost, moved)}},
        {"no length, sent in chunks", "chunked 0", {get(kHost, kDownloadPath)}},
    };
    serve_feed(offer_of(update));
    serve("https://" + kHost + moved, update.bytes);
    serve("https://" + kOtherHost + moved, update.bytes);
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.what);
        start_over();
        serve(kDownloadUrl, a.how.starts_with("redirect") ? "" : update.bytes);
        answer(kDownloadUrl, a.how);

        EXPECT_EQ(run_update().exit_code, 0u);

        EXPECT_EQ(update_log(), std::vector<std::string>{kAvailable});
        EXPECT_EQ(status(), ready_with_item());
        EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"Quillon-Host-Setup-5.exe"});
        EXPECT_EQ(read_file(final_download()), update.bytes);
        std::vector<std::string> expected = {get(kHost, kFeedPath)};
        expected.insert(expected.end(), a.requested.begin(), a.requested.end());
        EXPECT_EQ(requests(), expected);
    }
}

// From build 4 installed by hand to build 5 installed by the update: the feed, the download, its
// signature, its build probe and the install, all through the real curl.
TEST(RealCurlRoad, Build4InstalledByHandIsUpdatedToBuild5) {
    pretend_webview2_present();
    RunOptions quiet_pipes;
    quiet_pipes.capture_output = false;  // the host it opens would hold a captured pipe for ever
    ASSERT_EQ(run(updater(), {}, quiet_pipes).exit_code, 0u);
    const std::string setup_copy = install_dir() + "\\Quillon Host Setup.exe";
    ASSERT_TRUE(exists(setup_copy));
    ASSERT_TRUE(wait_until([] { return running(L"Quillon Host.exe") == 1; }, 20s)) << "the host was not opened";

    offer(build5());
    write_file(state_dir() + "\\install-now", "");
    write_file(update_dir() + "\\updates.log", "");
    requests();

    ASSERT_EQ(run(setup_copy, {"--update"}, quiet_pipes).exit_code, 0u);
    ASSERT_TRUE(new_setup_finished());

    EXPECT_EQ(requests(), (std::vector<std::string>{get(kHost, kFeedPath), get(kHost, kDownloadPath)}));
    EXPECT_EQ(log_of_build("4"), (std::vector<std::string>{kAvailable, "installing version 2.0 (5)"}));
    EXPECT_EQ(log_of_build("5"), std::vector<std::string>{"installed"});
    EXPECT_EQ(status(), expected_status("current", false, nullptr, "5"));
    EXPECT_EQ(read_file(setup_copy), build5().bytes);
    EXPECT_EQ(run(setup_copy, {"--print-build"}).output, "5");
    EXPECT_TRUE(wait_until([] { return running(L"Quillon Host.exe") == 1; }, 20s)) << "the host did not come back";
}

}  // namespace
