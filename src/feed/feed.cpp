/*
 * Reads the first item of an appcast by plain substring search rather than XML parsing.
 * read_appcast finds the first item and the first enclosure tag inside it, then reads the build
 * number, the short version string and three enclosure attributes. Any piece that is missing or
 * fails to parse makes the whole result empty. text_between is the one search step,
 * attribute_value builds its opening marker, and decode_ampersands undoes only "&amp;" in the URL.
 */
#include "feed/feed.h"

#include <string>

#include "base/numbers.h"
#include "base/text.h"

namespace quillon {
namespace {

// An attribute is found only in one spelling: a space, the name, "=" and a double quote. Any
// other spelling counts as missing, so the result never depends on how an XML parser reads it.
std::optional<std::string_view> attribute_value(std::string_view tag, std::string_view name) {
    std::string marker;
    marker.reserve(name.size() + 3);
    marker += ' ';
    marker += name;
    marker += "=\"";
    // The value ends at the next double quote: for the tag ` url="a" length="5"` and the name
    // "length", the marker ` length="` yields "5".
    return text_between(tag, marker, "\"");
}

// One left-to-right pass; the replacement's own output is never looked at again.
std::string decode_ampersands(std::string_view text) {
    constexpr std::string_view entity = "&amp;";
    std::string out;
    out.reserve(text.size());
    for (;;) {
        const auto at = text.find(entity);
        if (at == std::string_view::npos) break;
        out.append(text.substr(0, at));
        out += '&';
        // Skipping past the whole entity means the written '&' is never scanned again, so
        // "&amp;amp;" becomes "&amp;" and not "&".
        text.remove_prefix(at + entity.size());
    }
    out.append(text);
    return out;
}

}  // namespace

std::optional<std::string_view> text_between(std::string_view text, std::string_view open, std::string_view close) {
    const auto open_at = text.find(open);
    if (open_at == std::string_view::npos) return std::nullopt;
    // The close is searched only after the open, so a close that appears before the open is
    // ignored.
    const std::string_view rest = text.substr(open_at + open.size());
    const auto close_at = rest.find(close);
    if (close_at == std::string_view::npos) return std::nullopt;
    // The result views the caller's text and is valid only as long as that buffer lives.
    return rest.substr(0, close_at);
}

std::optional<AppcastItem> read_appcast(std::string_view feed) {
    const auto item = text_between(feed, "<item>", "</item>");
    if (!item) return std::nullopt;
    // The view starts just after "<enclosure", so every attribute in it begins with the space that
    // attribute_value's marker requires.
    const auto enclosure = text_between(*item, "<enclosure", ">");
    if (!enclosure) return std::nullopt;

    const auto build_text = text_between(*item, "<sparkle:version>", "</sparkle:version>");
    if (!build_text) return std::nullopt;
    const auto build = parse_build_number(trim_white_space(*build_text));
    if (!build) return std::nullopt;

    const auto version = text_between(*item, "<sparkle:shortVersionString>", "</sparkle:shortVersionString>");
    if (!version) return std::nullopt;

    const auto url = attribute_value(*enclosure, "url");
    if (!url) return std::nullopt;

    const auto length_text = attribute_value(*enclosure, "length");
    if (!length_text) return std::nullopt;
    const auto length = parse_length(*length_text);
    if (!length) return std::nullopt;

    const auto signature = attribute_value(*enclosure, "sparkle:edSignature");
    if (!signature) return std::nullopt;

    AppcastItem result;
    // Only the version is trimmed; the URL and signature are kept exactly as written between the
    // quotes.
    result.version = std::string(trim_white_space(*version));
    result.url = decode_ampersands(*url);
    result.signature = std::string(*signature);
    result.length = *length;
    result.build = *build;
    return result;
}

}  // namespace quillon
