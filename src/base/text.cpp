/*
 * Converts between UTF-8 and UTF-16 and cleans or trims UTF-8, all through one strict decoder,
 * decode_utf8, which turns each ill-formed run into U+FFFD. append_utf8 encodes code points back,
 * and the surrogate tests decide which UTF-16 units pair up and which are replaced.
 */
#include "base/text.h"

#include <cstdint>

namespace quillon {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t code_point;
    std::size_t length;  // bytes consumed, at least 1
};

// Decodes the character at `pos`. An ill-formed sequence yields U+FFFD and consumes its
// maximal valid prefix (at least one byte), so each broken run becomes one replacement and a
// good character after it is never swallowed.
Decoded decode_utf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) return {lead, 1};

    std::size_t needed = 0;
    char32_t value = 0;
    // The allowed range of the second byte, narrowed below for some leads; every later
    // continuation byte takes 0x80 to 0xBF.
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
        if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) second_low = 0x90;   // no overlong forms
        if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Leads 0x80 to 0xC1 (stray continuation bytes and overlong two-byte leads) and 0xF5 to
        // 0xFF end here as one replaced byte.
        return {kReplacement, 1};
    }

    for (std::size_t i = 1; i <= needed; ++i) {
        // A sequence cut off by the end consumes only the bytes present: for "\xE2\x82" at the end
        // of the text, i reaches 2 with pos + 2 past the end, giving length 2.
        if (pos + i >= text.size()) return {kReplacement, i};
        const std::uint8_t next = byte(pos + i);
        const std::uint8_t low = i == 1 ? second_low : 0x80;
        const std::uint8_t high = i == 1 ? second_high : 0xBF;
        // The offending byte is not consumed, since length i covers only the lead and the good
        // continuations before it, so the next call decodes it afresh as a possible lead.
        if (next < low || next > high) return {kReplacement, i};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, needed + 1};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_utf8(text, pos);
        pos += d.length;
        // Below 0x10000 one unit, U+FFFD from bad input included; above, a surrogate pair: U+1F600
        // gives offset 0xF600, high 0xD800 + 0x3D = 0xD83D, low 0xDC00 + 0x200 = 0xDE00.
        if (d.code_point < 0x10000) {
            out += static_cast<char16_t>(d.code_point);
        } else {
            const char32_t offset = d.code_point - 0x10000;
            out += static_cast<char16_t>(0xD800 + (offset >> 10));
            out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char16_t unit = text[pos];
        // Only a high unit directly followed by a low one forms a pair; a high unit at the end or
        // before anything else, and any lone low unit, become U+FFFD in the next branch.
        if (is_high_surrogate(unit) && pos + 1 < text.size() && is_low_surrogate(text[pos + 1])) {
            const char16_t low = text[++pos];
            append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Decoded d = decode_utf8(bytes, pos);
        // Good sequences are copied byte for byte, so valid text comes out unchanged; a
        // well-formed U+FFFD in the input also lands here and is re-encoded to the same three
        // bytes.
        if (d.code_point == kReplacement) {
            append_utf8(out, kReplacement);
        } else {
            out.append(bytes.substr(pos, d.length));
        }
        pos += d.length;
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    // One forward pass: stepping backwards through UTF-8 would need its own validation.
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_utf8(text, pos);
        if (!is_white_space(d.code_point)) {
            if (first == text.size()) first = pos;
            // end moves past every character that is not white space, leaving trailing white space
            // outside; first is set only once, at the first such character.
            end = pos + d.length;
        }
        pos += d.length;
    }
    // Empty text, or text of white space only, gives an empty view at its start.
    if (first == text.size()) return text.substr(0, 0);
    return text.substr(first, end - first);
}

}  // namespace quillon
