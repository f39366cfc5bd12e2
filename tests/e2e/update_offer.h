// What the update tests offer the updater: the feed's and the download's addresses, the feed
// text for an item, the signed files, and the texts the updater reports.
#pragma once
#include <cstddef>
#include <string>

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

}  // namespace e2e
