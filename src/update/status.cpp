/*
 * Builds the single JSON line of status.json by hand. state_word maps the state to its fixed word,
 * and format_status writes the members in a fixed order: the item's version and build or null,
 * then the message or null. Text from the feed or from a message passes through a quote rule first
 * and then through the escaper, so a version loses its double quotes while a message has them
 * turned into apostrophes.
 */
#include "update/status.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "product/product.h"

namespace quillon {
namespace {

constexpr std::pair<char, std::string_view> kShortEscapes[] = {
    {'\\', "\\\\"}, {'\b', "\\b"}, {'\f', "\\f"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"},
};

// Double quotes were already dropped or replaced by the caller's rule; what remains that would
// break the JSON (backslashes and control characters, which a feed's version could hold) is
// escaped so that Quillon Host can still read the file.
void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto* escape = std::find_if(std::begin(kShortEscapes), std::end(kShortEscapes),
                                          [c](const auto& entry) { return entry.first == c; });
        if (escape != std::end(kShortEscapes)) {
            out += escape->second;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            // Bytes from 0x20 up, including those of multi-byte UTF-8 sequences, are copied
            // unchanged.
            out += c;
        }
    }
    out += '"';
}

std::string without_double_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '"') out += c;
    }
    return out;
}

std::string with_apostrophes(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '"') c = '\'';
    }
    return out;
}

}  // namespace

std::string_view state_word(UpdateState state) {
    switch (state) {
        case UpdateState::checking:
            return "checking";
        case UpdateState::current:
            return "current";
        case UpdateState::downloading:
            return "downloading";
        case UpdateState::waiting:
            return "waiting";
        case UpdateState::ready:
            return "ready";
        case UpdateState::installing:
            return "installing";
        case UpdateState::failed:
            return "failed";
    }
    // Reached only for a value outside the listed enumerators.
    return "failed";
}

std::string format_status(UpdateState state, const AppcastItem* item, std::optional<std::string_view> message,
                          std::uint64_t checked_at_ms) {
    std::string out;
    out.reserve(160);
    out += "{\"state\":\"";
    out += state_word(state);
    out += "\",\"installedBuild\":";
    out += std::to_string(kBuildNumber);
    out += ",\"version\":";
    if (item) {
        append_json_string(out, without_double_quotes(item->version));
    } else {
        out += "null";
    }
    out += ",\"build\":";
    // The build is written as a bare number, so 42 appears as "build":42 without quotes.
    out += item ? std::to_string(item->build) : "null";
    out += ",\"message\":";
    if (message) {
        append_json_string(out, with_apostrophes(*message));
    } else {
        out += "null";
    }
    out += ",\"checkedAt\":";
    out += std::to_string(checked_at_ms);
    out += '}';
    return out;
}

}  // namespace quillon
