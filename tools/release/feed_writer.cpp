#include "feed_writer.h"

#include <algorithm>

#include "base/text.h"

namespace quillon::release {
namespace {

constexpr std::string_view kItemMarker = "<item>";
constexpr std::string_view kChannelEnd = "</channel>";

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// The reader turns every "&amp;" back into "&" in one left-to-right pass, which undoes exactly
// this, including a url that itself holds "&amp;".
std::string escape_ampersands(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

// Puts `insertion` before `at`; when only blanks precede `at` on its line, the insertion takes
// that indentation and a line of its own, so a hand-kept feed keeps its layout.
std::string insert_line(std::string_view text, std::size_t at, std::string_view insertion) {
    const auto line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t begin = (line_start == std::string_view::npos || at == 0) ? 0 : line_start + 1;
    const std::string_view indent = text.substr(begin, at - begin);
    const bool own_line = std::all_of(indent.begin(), indent.end(), [](char c) { return c == ' ' || c == '\t'; });

    std::string out(text.substr(0, own_line ? begin : at));
    if (own_line) out += indent;
    out += insertion;
    if (own_line) out += '\n';
    out += text.substr(own_line ? begin : at);
    return out;
}

}  // namespace

std::optional<std::string> download_host_problem(std::string_view host) {
    const bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':';
    });
    if (plain) return std::nullopt;
    return "the download host \"" + std::string(host) + "\" is not a plain host name such as download.example.com";
}

std::optional<std::string> version_problem(std::string_view version) {
    if (version.empty()) return "the version text is empty";
    if (sanitize_utf8(version) != version) return "the version text is not valid UTF-8";
    if (trim_white_space(version).size() != version.size()) {
        return "the version text begins or ends with white space, which the updater would drop";
    }
    if (std::any_of(version.begin(), version.end(), is_control)) return "the version text holds a control character";
    if (version.find_first_of("<>&") != std::string_view::npos) {
        return "the version text holds \"<\", \">\" or \"&\", which the feed cannot carry unchanged";
    }
    return std::nullopt;
}

std::string download_prefix(std::string_view host) {
    return "https://" + std::string(host) + "/download/";
}

std::optional<std::string> url_problem(std::string_view url, std::string_view host) {
    const std::string prefix = download_prefix(host);
    if (!url.starts_with(prefix)) {
        return "the url \"" + std::string(url) + "\" does not begin with " + prefix +
               ", the only place the updater downloads from";
    }
    // A double quote would end the attribute and ">" the enclosure tag for the reader; blanks and
    // other non-URL characters must be percent-encoded by whoever makes the address.
    const auto unfit = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte >= 0x7f || c == '"' || c == '<' || c == '>';
    };
    if (std::any_of(url.begin(), url.end(), unfit)) {
        return "the url holds a blank, a control or non-ASCII character, or one of \" < >, which the feed "
               "cannot carry (percent-encode it)";
    }
    return std::nullopt;
}

std::string format_item(const AppcastItem& item) {
    return "<item><title>Version " + item.version + "</title><sparkle:version>" + std::to_string(item.build) +
           "</sparkle:version><sparkle:shortVersionString>" + item.version +
           "</sparkle:shortVersionString><enclosure url=\"" + escape_ampersands(item.url) + "\" length=\"" +
           std::to_string(item.length) + "\" type=\"application/octet-stream\" sparkle:edSignature=\"" +
           item.signature + "\"/></item>";
}

std::string new_feed(std::string_view host) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"https://marrowby.com/xml-namespaces/appcast\">\n"
           "<channel>\n"
           "<title>Quillon Host</title>\n"
           "<link>https://" +
           std::string(host) +
           "/download/windows/appcast.xml</link>\n"
           "<description>Updates of Quillon Host for Windows</description>\n"
           "<language>en</language>\n"
           "</channel>\n"
           "</rss>\n";
}

Result<std::string> add_first_item(std::string_view feed, std::string_view item_text) {
    // The reader takes the first "<item>" anywhere in the text, so that is the place to beat.
    if (const auto first_item = feed.find(kItemMarker); first_item != std::string_view::npos) {
        return insert_line(feed, first_item, item_text);
    }
    if (const auto channel_end = feed.rfind(kChannelEnd); channel_end != std::string_view::npos) {
        return insert_line(feed, channel_end, item_text);
    }
    return SetupError{"the feed has neither an item nor a </channel> to put the new item in"};
}

}  // namespace quillon::release
