// run_curl against the recording fake curl.exe in the throwaway prefix's System32.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/win/file_system_win.h"
#include "base/win/process_win.h"
#include "shared/curl_win.h"
#include "shared/locations_win.h"
#include "test_files.h"
#include "tool_records.h"

using namespace quillon;
using fake_tools::serve;
using fake_tools::tool_calls;

namespace {

// The configuration file is refused first, since "-q" counts only as the first argument.
const std::vector<std::string> kFixedOptions = {"-q",          "--silent",      "--fail", "--location",   "--proto",
                                                "=https,http", "--proto-redir", "=https", "--max-redirs", "5"};

// The fixed options, then `args`: the whole argument vector curl must get.
std::vector<std::string> call_with(const std::vector<std::string>& args) {
    std::vector<std::string> call = kFixedOptions;
    call.insert(call.end(), args.begin(), args.end());
    return call;
}

using Calls = std::vector<std::vector<std::string>>;

std::optional<std::string> fetch(const std::vector<std::string>& args) {
    auto bytes = run_curl(args, 4 << 20);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Why a run of curl failed, as the caller sees it; {none, 0} when it did not fail.
std::pair<CodeKind, std::uint32_t> failure_of(const std::vector<std::string>& args, std::size_t limit,
                                              const std::function<bool()>& still_wanted = {}) {
    const auto bytes = run_curl(args, limit, still_wanted);
    if (bytes) return {CodeKind::none, 0};
    return {bytes.error().kind, bytes.error().code};
}

const std::string kFeedUrl = "https://example.test/download/windows/appcast.xml";
const std::vector<std::string> kFeedArgs = {"--max-time", "60", kFeedUrl};

}  // namespace

TEST(Curl, HandsBackTheBodyExactlyAndPassesItsFixedOptionsFirst) {
    const std::string body("<rss>\0\xff\r\n</rss>", 15);
    serve(kFeedUrl, body);
    EXPECT_EQ(fetch(kFeedArgs), body);
    EXPECT_EQ(tool_calls("curl"), Calls{call_with(kFeedArgs)});
}

TEST(Curl, AnEmptyBodyIsAnEmptyResultNotNothing) {
    serve(kFeedUrl, "");
    const auto body = fetch(kFeedArgs);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "");
}

TEST(Curl, AnyExitCodeButZeroGivesNothing) {
    // Nothing served is a 404, which --fail turns into exit code 22.
    EXPECT_EQ(fetch(kFeedArgs), std::nullopt);
    serve(kFeedUrl, "<rss/>");
    fake_tools::set_tool_exit_code("curl", 28);  // what curl says when --max-time runs out
    EXPECT_EQ(fetch(kFeedArgs), std::nullopt);
    fake_tools::clear_tool_exit_code("curl");
    EXPECT_EQ(fetch(kFeedArgs), "<rss/>");
    EXPECT_EQ(tool_calls("curl").size(), 3u);
}

TEST(Curl, AMegabyteOnEachStreamDoesNotStallTheTransfer) {
    const std::string body(1 << 20, 'b');
    serve(kFeedUrl, body);
    fake_tools::serve_error_output(1 << 20);
    EXPECT_EQ(fetch(kFeedArgs), body);
}

TEST(Curl, ADownloadGoesToItsOutputFileWhosePathHasBlanks) {
    const std::string url = "https://example.test/download/Quillon-Host-Setup-5.exe";
    serve(url, "MZ setup");
    const std::string partial = "C:\\Program Files\\Quillon Host\\Update\\Downloads\\download.partial";
    ASSERT_TRUE(create_directories("C:\\Program Files\\Quillon Host\\Update\\Downloads"));
    const std::vector<std::string> args = {"--max-time", "1800", "--output", partial, url};
    EXPECT_EQ(fetch(args), "");
    const auto written = read_whole_file(partial);
    ASSERT_TRUE(written);
    EXPECT_EQ(std::string(written->begin(), written->end()), "MZ setup");
    EXPECT_EQ(tool_calls("curl"), Calls{call_with(args)});
}

TEST(Curl, AMissingCurlGivesNothing) {
    serve(kFeedUrl, "<rss/>");
    ASSERT_TRUE(DeleteFileW(to_wide(system_tool_path("curl.exe")).c_str()));
    EXPECT_EQ(fetch(kFeedArgs), std::nullopt);
    EXPECT_TRUE(tool_calls("curl").empty());
}

TEST(Curl, MoreOutputThanTheLimitGivesNothing) {
    serve(kFeedUrl, std::string(300 * 1024, 'f'));
    EXPECT_FALSE(run_curl(kFeedArgs, 256 * 1024));
    EXPECT_TRUE(run_curl(kFeedArgs, 300 * 1024));
}

// Each way a transfer fails reaches the caller as its own value: curl's exit code for what curl
// refused (its time limit, its size limit, an HTTP error), the system's code for a curl that was
// ended here or never started.
TEST(Curl, EachReasonForAFailureIsItsOwnValue) {
    using Failure = std::pair<CodeKind, std::uint32_t>;
    serve(kFeedUrl, std::string(300 * 1024, 'f'));
    const std::string other_url = "https://example.test/download/other.xml";
    const std::vector<std::string> other = {"--max-time", "60", other_url};
    serve(other_url, "<rss/>");

    fake_tools::serve_exit_code(other_url, 28);  // curl's --max-time ran out
    EXPECT_EQ(failure_of(other, 4 << 20), (Failure{CodeKind::exit_code, 28}));
    fake_tools::serve_exit_code(other_url, 63);  // curl's --max-filesize refused the reply
    EXPECT_EQ(failure_of(other, 4 << 20), (Failure{CodeKind::exit_code, 63}));
    EXPECT_EQ(failure_of({"--max-time", "60", "https://example.test/missing"}, 4 << 20),
              (Failure{CodeKind::exit_code, 22}));  // a 404, which --fail turns into exit code 22
    EXPECT_EQ(failure_of(kFeedArgs, 256 * 1024), (Failure{CodeKind::win32, ERROR_MORE_DATA}));
    // Held after it starts, curl is still running when it is asked about, and no longer wanted.
    const std::string hold = "C:\\fake-tools\\curl.hold";
    ASSERT_TRUE(create_directories("C:\\fake-tools"));
    ASSERT_TRUE(write_whole_file(hold, {}));
    EXPECT_EQ(failure_of(kFeedArgs, 4 << 20, [] { return false; }), (Failure{CodeKind::win32, ERROR_CANCELLED}));
    ASSERT_TRUE(delete_file(hold));
    EXPECT_EQ(failure_of(kFeedArgs, 4 << 20), (Failure{CodeKind::none, 0}));
    ASSERT_TRUE(DeleteFileW(to_wide(system_tool_path("curl.exe")).c_str()));
    EXPECT_EQ(failure_of(kFeedArgs, 4 << 20), (Failure{CodeKind::win32, ERROR_FILE_NOT_FOUND}));
}
