#include "update_offer.h"

#include <build_config.h>

#include "harness.h"

namespace e2e {

namespace {
const std::string kHost(quillon::kDownloadHost);
}

const std::string kFeedUrl = "https://" + kHost + "/download/windows/appcast.xml";
const std::string kDownloadUrl = "https://" + kHost + "/download/windows/Quillon-Host-Setup-2.0.exe";

const std::string kCheckFailed = "Couldn't check for updates. Quillon Host tries again in a few hours.";
const std::string kDownloadFailed = "The update couldn't be downloaded. Quillon Host tries again in a few hours.";
const std::string kCheckOutFailed = "The update didn't check out. Quillon Host tries again in a few hours.";
const std::string kInstallFailed = "The update couldn't be installed. Quillon Host tries again in a few hours.";
const std::string kNotSigned = "download failed: the download isn't signed by Quillon Host's update key";

Signed signed_file(const std::string& path) {
    return {read_file(path).value_or("(missing " + path + ")"), read_file(path + ".sig").value_or("")};
}

Signed build5() {
    return signed_file(variant_setup_exe("build5"));
}

Offer offer_of(const Signed& file) {
    Offer offer;
    offer.length = file.bytes.size();
    offer.signature = file.signature;
    return offer;
}

std::string feed_text(const Offer& o) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
           "xmlns:sparkle=\"https://marrowby.com/xml-namespaces/appcast\">\n<channel>\n<item>\n"
           "<sparkle:version>" +
           o.build + "</sparkle:version>\n<sparkle:shortVersionString>" + o.version +
           "</sparkle:shortVersionString>\n<enclosure url=\"" + o.url + "\" length=\"" + std::to_string(o.length) +
           "\" sparkle:edSignature=\"" + o.signature +
           "\" type=\"application/octet-stream\"/>\n</item>\n</channel>\n</rss>\n";
}

}  // namespace e2e
