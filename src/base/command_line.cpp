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

namespace quillon {

std::string build_command_line_verbatim(std::string_view program, std::string_view tail) {
    std::string line = "\"";
    line += program;
    line += "\" ";
    line += tail;
    return line;
}

std::optional<std::string> quote_for_cmd(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '%' || c == '!' || byte < 0x20 || byte == 0x7f) return std::nullopt;
    }
    return "\"" + std::string(text) + "\"";
}

std::string build_cmd_command_line(std::string_view cmd_path, std::span<const std::string> switches,
                                   std::string_view command) {
    std::string line = build_command_line(cmd_path, switches);
    line += " \"";
    line += command;
    line += '"';
    return line;
}

}  // namespace quillon
