/*
 * Tests the pure helpers of an update run. download_allowed accepts a URL only if it starts with
 * the download prefix byte for byte. read_printed_build takes a setup's printed output and returns
 * its build as a uint32, or nothing. The log-line builders and the curl argument lists have fixed
 * wording, and feed_address and download_prefix both sit on kDownloadHost over https.
 */
#include "update/update_run.h"

#include <gtest/gtest.h>

#include "product/product.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon {
namespace {

TEST(UpdateRun, DownloadsComeOnlyFromTheVendorsDownloadPathSpelledExactly) {
    constexpr std::string_view prefix = "https://download.example.com/download/";
    struct Case {
        std::string_view url;
        bool allowed;
    };
    // The match is byte-exact and case-sensitive. A different scheme or case, a missing final
    // slash, a longer path segment, a host extended by more labels, or a leading space all fail.
    // The prefix alone passes.
    const Case cases[] = {
        {"https://download.example.com/download/Quillon-Host-Setup-5.exe", true},
        {"https://download.example.com/download/windows/5/setup.exe", true},
        {"https://download.example.com/download/", true},  // the prefix itself
        {"HTTPS://download.example.com/download/Quillon-Host-Setup-5.exe", false},
        {"https://Download.example.com/download/Quillon-Host-Setup-5.exe", false},
        {"https://download.example.com/download", false},  // no final "/"
        {"https://download.example.com/downloads/setup.exe", false},
        {"https://download.example.com.evil.test/download/setup.exe", false},
        {"http://download.example.com/download/setup.exe", false},
        {" https://download.example.com/download/setup.exe", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(download_allowed(c.url, prefix), c.allowed) << c.url;
}

TEST(UpdateRun, ThePrintedBuildIsOneNumberWithWhiteSpaceAroundIt) {
    struct Case {
        std::string_view output;
        std::optional<std::uint32_t> build;
    };
    // Surrounding white space is trimmed with Unicode rules, and a '+' and leading zeros are
    // accepted. Anything else around the number rejects it, including a second line, a sign of
    // '-', or an embedded NUL. 4294967296 overflows uint32 and gives no build.
    const Case cases[] = {
        {" 5\r\n", 5},
        {"5", 5},
        {"+05", 5},
        {"\t7\n\n", 7},
        {"\xC2\xA0"
         "6\xE2\x80\x83",
         6},  // no-break space and em space are white space too
        {"4294967295", 4294967295u},
        {"5 word", std::nullopt},
        {"5\r\n6", std::nullopt},
        {"", std::nullopt},
        {" \r\n", std::nullopt},
        {"-5", std::nullopt},
        {"4294967296", std::nullopt},
        {"\xFF"
         "5",
         std::nullopt},  // an invalid byte becomes U+FFFD, which is no digit
        {std::string_view("5\0", 2), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_printed_build(c.output), c.build) << '"' << c.output << '"';
}

TEST(UpdateRun, TheBuildMismatchLineShowsWhatWasPrinted) {
    // The printed build is an optional, and it shows as Some(n) or None.
    EXPECT_EQ(build_mismatch_log_line(4, 5), "the downloaded setup says build Some(4), not 5");
    EXPECT_EQ(build_mismatch_log_line(0, 6), "the downloaded setup says build Some(0), not 6");
    EXPECT_EQ(build_mismatch_log_line(std::nullopt, 5), "the downloaded setup says build None, not 5");
}

TEST(UpdateRun, TheFeedAndTheDownloadsAreOnTheBuildsHostOverHttps) {
    const std::string host(kDownloadHost);
    EXPECT_EQ(feed_address(), "https://" + host + "/download/windows/appcast.xml");
    EXPECT_EQ(download_prefix(), "https://" + host + "/download/");
    // The feed address lies under the download prefix, so the same allow check would accept it.
    EXPECT_TRUE(download_allowed(feed_address(), download_prefix()));
}

TEST(UpdateRun, LogLinesSayWhatHappenedWithTheItemsVersionAndBuild) {
    AppcastItem item;
    item.version = "2.0.1";
    item.build = 17;
    item.url = "https://h/download/x.exe";
    const std::pair<std::string, std::string_view> cases[] = {
        {available_log_line(item), "version 2.0.1 (17) is available"},
        {installing_log_line(item), "installing version 2.0.1 (17)"},
        {ignoring_log_line("http://elsewhere/x.exe"), "ignoring an update from http://elsewhere/x.exe"},
        {download_failed_log_line(kCurlFailedReason), "download failed: the download failed"},
        {start_failed_log_line("Access is denied."), "couldn't start the new setup: Access is denied."},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(line, expected);
}

// The feed is capped at 60 seconds and 16777216 bytes (16 MiB). A download is capped at 1800
// seconds and the item's length in bytes, followed by --output and the destination. Index 3 is
// that size value, so a 0 length is sent as 1.
TEST(UpdateSteps, CurlIsToldHowMuchItMayFetch) {
    EXPECT_EQ(feed_curl_arguments(),
              (std::vector<std::string>{"--max-time", "60", "--max-filesize", "16777216", feed_address()}));
    EXPECT_EQ(download_curl_arguments("C:\\D\\download.partial", "https://h/download/x.exe", 1234567),
              (std::vector<std::string>{"--max-time", "1800", "--max-filesize", "1234567", "--output",
                                        "C:\\D\\download.partial", "https://h/download/x.exe"}));
    // curl takes a limit of 0 for none at all.
    EXPECT_EQ(download_curl_arguments("p", "u", 0)[3], "1");
}

}  // namespace
}  // namespace quillon
