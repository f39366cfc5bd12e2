/*
 * Builds what the update tests serve and reads back what an update run left behind. An Offer takes
 * its length and signature from a Signed file. feed_text renders it as a one-item feed, and
 * offer() serves that feed together with the file's bytes. status() strips the check time from
 * status.json so the text can be compared whole with expected_status. names_in and log_of_build
 * read the download folder and each build's log lines.
 */
#include "update_offer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/win/file_system_win.h"
#include "harness.h"

using namespace std::chrono_literals;

namespace e2e {

namespace {

// The update tests' updater asks the tests' own server.
const std::string kHost(QUILLON_TEST_DOWNLOAD_HOST);

std::string quoted_or_null(const std::string* text) {
    // A null pointer becomes JSON null; any other text is wrapped in quotes without escaping.
    return text ? "\"" + *text + "\"" : "null";
}

}  // namespace

const std::string kFeedUrl = "https://" + kHost + "/download/windows/appcast.xml";
const std::string kDownloadUrl = "https://" + kHost + "/download/windows/Quillon-Host-Setup-2.0.exe";

const std::string kCheckFailed = "Couldn't check for updates. Quillon Host tries again in a few hours.";
const std::string kDownloadFailed = "The update couldn't be downloaded. Quillon Host tries again in a few hours.";
const std::string kCheckOutFailed = "The update didn't check out. Quillon Host tries again in a few hours.";
const std::string kInstallFailed = "The update couldn't be installed. Quillon Host tries again in a few hours.";
const std::string kNotSigned = "download failed: the download isn't signed by Quillon Host's update key";

Signed signed_file(const std::string& path) {
    // A missing file yields a readable placeholder instead of bytes, and a missing .sig file
    // yields an empty signature.
    return {read_file(path).value_or("(missing " + path + ")"), read_file(path + ".sig").value_or("")};
}

Signed build5() {
    return signed_file(variant_setup_exe("build5"));
}

Offer offer_of(const Signed& file) {
    Offer offer;
    // The length is the file's byte count, so a case can shift it by one to make the enclosure
    // disagree with the download.
    offer.length = file.bytes.size();
    offer.signature = file.signature;
    return offer;
}

std::string feed_text(const Offer& o) {
    // Fields are pasted in without XML escaping, so offered values must not contain quotes or
    // angle brackets.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
           "xmlns:sparkle=\"https://marrowby.com/xml-namespaces/appcast\">\n<channel>\n<item>\n"
           "<sparkle:version>" +
           o.build + "</sparkle:version>\n<sparkle:shortVersionString>" + o.version +
           "</sparkle:shortVersionString>\n<enclosure url=\"" + o.url + "\" length=\"" + std::to_string(o.length) +
           "\" sparkle:edSignature=\"" + o.signature +
           "\" type=\"application/octet-stream\"/>\n</item>\n</channel>\n</rss>\n";
}

void serve_feed(const Offer& o) {
    serve(kFeedUrl, feed_text(o));
}

void offer(const Signed& file) {
    serve_feed(offer_of(file));
    serve(kDownloadUrl, file.bytes);
}

std::string updater() {
    return variant_setup_exe("updater4");
}

std::string downloads() {
    return update_dir() + "\\Downloads";
}

std::string final_download() {
    return downloads() + "\\Quillon-Host-Setup-5.exe";
}

std::string without_time(const std::string& text) {
    const std::string member = ",\"checkedAt\":";
    const std::size_t at = text.rfind(member);
    if (at == std::string::npos || text.back() != '}') return text;  // found, so not empty
    // The digits run from just after the member up to, but not including, the closing brace:
    // ...,"checkedAt":1700000000000} keeps 1700000000000.
    const std::string digits = text.substr(at + member.size(), text.size() - 1 - at - member.size());
    EXPECT_GT(std::stoull(digits), 1'600'000'000'000ull) << text;
    return text.substr(0, at) + "}";
}

std::string status() {
    return without_time(read_file(update_dir() + "\\status.json").value_or("(no status.json)"));
}

std::string expected_status(const std::string& state, bool with_item, const std::string* message,
                            const std::string& installed_build) {
    // The key order and spacing must match status.json exactly. installed_build is inserted
    // unquoted, as a number.
    return "{\"state\":\"" + state + "\",\"installedBuild\":" + installed_build +
           ",\"version\":" + (with_item ? "\"2.0\"" : "null") + ",\"build\":" + (with_item ? "5" : "null") +
           ",\"message\":" + quoted_or_null(message) + "}";
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW(quillon::to_wide(folder + "\\*").c_str(), &entry);
    // A missing folder gives an empty list rather than a failure.
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = quillon::from_wide(entry.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    // Sorting makes comparisons independent of the order the system enumerates entries.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> log_of_build(const std::string& build) {
    std::vector<std::string> builds;
    // update_log fills builds in step with lines, and the loop stops at the shorter of the two.
    const std::vector<std::string> lines = update_log(&builds);
    std::vector<std::string> of_build;
    for (std::size_t i = 0; i < lines.size() && i < builds.size(); ++i)
        if (builds[i] == build) of_build.push_back(lines[i]);
    return of_build;
}

bool new_setup_finished() {
    // Both conditions are needed because no process runs before the new setup starts either; only
    // its log line shows it ran and ended.
    return wait_until([] { return running(L"Quillon-Host-Setup-5.exe") == 0 && !log_of_build("5").empty(); }, 90s);
}

}  // namespace e2e
