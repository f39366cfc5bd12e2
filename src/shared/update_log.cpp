/*
 * Builds the lines of updates.log: the seconds, the build number, then the text with each byte
 * that could end or hide a line replaced by an escape.
 */
#include "shared/update_log.h"

#include "product/product.h"

namespace quillon {

namespace {

std::string unicode_escape(std::uint32_t code_point) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escape = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        escape += kHex[(code_point >> shift) & 0xF];
    return escape;
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = [&](std::size_t k) {
            // Positions past the end read as 0, so a sequence cut off at the end never matches and
            // its bytes pass through unchanged.
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        };
        if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\r') {
            escaped += "\\r";
        } else if (byte == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            escaped += unicode_escape(byte);
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            // U+0080 to U+009F, among them NEL, which some readers take for a line end.
            escaped += unicode_escape(next(1));
            // In UTF-8, C2 80 to C2 9F encode U+0080 to U+009F, so the second byte is the code
            // point itself; it is consumed here.
            i += 1;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            // E2 80 A8 and E2 80 A9 are U+2028 and U+2029: 0x2000 + 0xA8 - 0x80 = 0x2028.
            escaped += unicode_escape(0x2000u + next(2) - 0x80u);
            i += 2;
        } else {
            // Every other byte, including other UTF-8 sequences and invalid bytes, is copied as it
            // is.
            escaped += static_cast<char>(byte);
        }
    }
    return escaped;
}

std::string format_log_line(std::uint64_t unix_seconds, std::string_view text) {
    std::string line = std::to_string(unix_seconds) + " build " + std::to_string(kBuildNumber) + ": ";
    line += escape_control_characters(text);
    line += '\n';
    return line;
}

}  // namespace quillon
