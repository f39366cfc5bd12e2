// What the update tests offer the updater: the feed's and the download's addresses, the feed
// text for an item, the signed files, and the texts the updater reports; and how they read what
// an update did: status.json, the log of each build, the download folder.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace e2e {

extern const std::string kFeedUrl;
extern const std::string kDownloadUrl;

extern const std::string kCheckFailed;
extern const std::string kDownloadFailed;
extern const std::string kCheckOutFailed;
extern const std::string kInstallFailed;
extern const std::string kNotSigned;

// A file and its detached signature, made at build time with the test key.
struct Signed {
    std::string bytes;
    std::string signature;
};

Signed signed_file(const std::string& path);
// The signed build-5 variant: a genuine update.
Signed build5();

// One item of the feed.
struct Offer {
    std::string build = "5";
    std::string version = "2.0";
    std::string url = kDownloadUrl;
    std::size_t length = 0;
    std::string signature;
};

Offer offer_of(const Signed& file);
// The feed holding `offer` as its one item.
std::string feed_text(const Offer& offer);
void serve_feed(const Offer& offer);
// Offers `file` as build 5 and serves it at the download address.
void offer(const Signed& file);

// The build-4 variant that trusts the test key.
std::string updater();
std::string downloads();
// Where the updater keeps a verified build 5.
std::string final_download();

// A status.json text without its time, which is checked to be a plausible number of milliseconds.
std::string without_time(const std::string& text);
std::string status();
std::string expected_status(const std::string& state, bool with_item, const std::string* message,
                            const std::string& installed_build = "4");

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder);
// The log lines that a build wrote.
std::vector<std::string> log_of_build(const std::string& build);
// The new setup program runs on its own after the update run has ended; waits until it is done.
bool new_setup_finished();

}  // namespace e2e
