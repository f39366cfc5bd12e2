// run_curl against the recording fake curl.exe in the throwaway prefix's System32.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/win/file_system_win.h"
#include "base/win/process_win.h"
#include "shared/locations_win.h"
#include "tool_records.h"
#include "shared/curl_win.h"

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
    EXPECT_EQ(run_curl(kFeedArgs, 256 * 1024), std::nullopt);
    EXPECT_TRUE(run_curl(kFeedArgs, 300 * 1024).has_value());
}
