#include "base/command_line.h"

namespace quillon {

std::string quote_argument(std::string_view arg) {
    const bool needs_quotes = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    if (needs_quotes) out += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote; there they are doubled and the quote escaped.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(needs_quotes ? backslashes * 2 : backslashes, '\\');
    if (needs_quotes) out += '"';
    return out;
}

std::string build_command_line(std::string_view program, std::span<const std::string> args) {
    std::string line = "\"";
    line += program;
    line += '"';
    for (const std::string& a : args) {
        line += ' ';
        line += quote_argument(a);
    }
    return line;
}

}  // namespace quillon
