// run_curl against the recording fake curl.exe in the throwaway prefix's System32.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/win/file_system_win.h"
#include "locations_win.h"
#include "update/curl_win.h"

using namespace quillon;

namespace {

// The configuration file is refused first, since "-q" counts only as the first argument.
constexpr std::string_view kFixedOptions = "-q\x1f--silent\x1f--fail\x1f--location\x1f--proto\x1f=https,http\x1f";

void write_text(const std::string& path, std::string_view text) {
    create_directories(path.substr(0, path.find_last_of('\\')));
    ASSERT_EQ(write_whole_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0u);
}

void serve(std::string_view host_and_path, std::string_view body) {
    std::string path = "C:\\fake-web\\" + std::string(host_and_path);
    for (char& c : path)
        if (c == '/') c = '\\';
    write_text(path, body);
}

std::vector<std::string> recorded_calls() {
    auto bytes = read_whole_file("C:\\fake-tools\\curl.log");
    if (!bytes) return {};
    std::vector<std::string> lines;
    std::string text(bytes->begin(), bytes->end());
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::optional<std::string> fetch(const std::vector<std::string>& args) {
    auto bytes = run_curl(args, 4 << 20);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

const std::vector<std::string> kFeedArgs = {"--max-time", "60", "https://example.test/download/windows/appcast.xml"};

}  // namespace

TEST(Curl, HandsBackTheBodyExactlyAndPassesItsFixedOptionsFirst) {
    const std::string body("<rss>\0\xff\r\n</rss>", 15);
    serve("example.test/download/windows/appcast.xml", body);
    EXPECT_EQ(fetch(kFeedArgs), body);
    ASSERT_EQ(recorded_calls().size(), 1u);
    EXPECT_EQ(recorded_calls()[0], std::string(kFixedOptions) +
                                       "--max-time\x1f"
                                       "60\x1fhttps://example.test/download/windows/appcast.xml");
}

TEST(Curl, AnEmptyBodyIsAnEmptyResultNotNothing) {
    serve("example.test/download/windows/appcast.xml", "");
    const auto body = fetch(kFeedArgs);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "");
}

TEST(Curl, AnyExitCodeButZeroGivesNothing) {
    // Nothing served is a 404, which --fail turns into exit code 22.
    EXPECT_EQ(fetch(kFeedArgs), std::nullopt);
    serve("example.test/download/windows/appcast.xml", "<rss/>");
    write_text("C:\\fake-tools\\curl.exitcode", "28");  // what curl says when --max-time runs out
    EXPECT_EQ(fetch(kFeedArgs), std::nullopt);
    ASSERT_TRUE(DeleteFileW(L"C:\\fake-tools\\curl.exitcode"));
    EXPECT_EQ(fetch(kFeedArgs), "<rss/>");
    EXPECT_EQ(recorded_calls().size(), 3u);
}

TEST(Curl, AMegabyteOnEachStreamDoesNotStallTheTransfer) {
    const std::string body(1 << 20, 'b');
    serve("example.test/download/windows/appcast.xml", body);
    write_text("C:\\fake-web\\stderr-bytes", std::to_string(1 << 20));
    EXPECT_EQ(fetch(kFeedArgs), body);
}

TEST(Curl, ADownloadGoesToItsOutputFileWhosePathHasBlanks) {
    serve("example.test/download/Quillon-Host-Setup-5.exe", "MZ setup");
    const std::string partial = "C:\\Program Files\\Quillon Host\\Update\\Downloads\\download.partial";
    ASSERT_EQ(create_directories("C:\\Program Files\\Quillon Host\\Update\\Downloads"), 0u);
    EXPECT_EQ(
        fetch({"--max-time", "1800", "--output", partial, "https://example.test/download/Quillon-Host-Setup-5.exe"}),
        "");
    const auto written = read_whole_file(partial);
    ASSERT_TRUE(written);
    EXPECT_EQ(std::string(written->begin(), written->end()), "MZ setup");
    EXPECT_EQ(recorded_calls(),
              std::vector<std::string>{std::string(kFixedOptions) +
                                       "--max-time\x1f"
                                       "1800\x1f--output\x1f" +
                                       partial + "\x1fhttps://example.test/download/Quillon-Host-Setup-5.exe"});
}

TEST(Curl, AMissingCurlGivesNothing) {
    serve("example.test/download/windows/appcast.xml", "<rss/>");
    ASSERT_TRUE(DeleteFileW(to_wide(system_tool_path("curl.exe")).c_str()));
    EXPECT_EQ(fetch(kFeedArgs), std::nullopt);
    EXPECT_TRUE(recorded_calls().empty());
}

TEST(Curl, MoreOutputThanTheLimitGivesNothing) {
    serve("example.test/download/windows/appcast.xml", std::string(300 * 1024, 'f'));
    EXPECT_EQ(run_curl(kFeedArgs, 256 * 1024), std::nullopt);
    EXPECT_TRUE(run_curl(kFeedArgs, 300 * 1024).has_value());
}
