/*
 * Builds Windows command lines from a program path and argument words. Each word is quoted so that
 * the splitting rules followed by split_command_line below give it back unchanged. A cmd.exe line
 * is built around a command, and quote_for_cmd accepts only text that cmd's quoting can hold as
 * is. The file also splits a line into words and rejoins them, unquoted, for a relaunch.
 */
#include "base/command_line.h"

namespace quillon {

std::string quote_argument(std::string_view arg) {
    // An empty word gets quotes, so it survives as "" instead of vanishing.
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
    // The program path is quoted without escapes, which matches the split rule that the path ends
    // at the next quote.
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

// The tail is appended exactly as given, with no quoting or escaping.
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
        // cmd expands % and ! even inside double quotes, and a quote would end the quoting. Text
        // holding any of these, or a control byte, is refused.
        if (c == '"' || c == '%' || c == '!' || byte < 0x20 || byte == 0x7f) return std::nullopt;
    }
    return "\"" + std::string(text) + "\"";
}

std::string build_cmd_command_line(std::string_view cmd_path, std::span<const std::string> switches,
                                   std::string_view command) {
    std::string line = build_command_line(cmd_path, switches);
    // The command is wrapped in one more pair of quotes and is not escaped here.
    line += " \"";
    line += command;
    line += '"';
    return line;
}

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
    // The program path ends at its closing quote, or at the first blank, and knows no escapes.
    std::size_t i = 0;
    if (!line.empty() && line[0] == '"') {
        const std::size_t close = line.find('"', 1);
        i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !is_blank(line[i]))
            ++i;
    }

    std::vector<std::string> args;
    std::string arg;
    bool in_argument = false;
    bool quoted = false;
    std::size_t backslashes = 0;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        // For example, \\\" (three backslashes and a quote) becomes \" (one backslash and a
        // literal quote), since an odd count escapes the quote.
        if (c == '\\') {
            ++backslashes;
            in_argument = true;
            continue;
        }
        if (c == '"') {
            // 2n backslashes before a quote give n and the quote is syntax; 2n+1 give n and a quote.
            arg.append(backslashes / 2, '\\');
            const bool escaped = backslashes % 2 == 1;
            backslashes = 0;
            in_argument = true;
            if (escaped) {
                arg += '"';
            } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                arg += '"';
                quoted = false;
                ++i;
            } else {
                quoted = !quoted;
            }
            continue;
        }
        // Backslashes that do not precede a quote are literal, so C:\dir keeps its backslash.
        arg.append(backslashes, '\\');
        backslashes = 0;
        if (is_blank(c) && !quoted) {
            if (in_argument) args.push_back(std::move(arg));
            arg.clear();
            in_argument = false;
            continue;
        }
        arg += c;
        in_argument = true;
    }
    arg.append(backslashes, '\\');
    if (in_argument) args.push_back(std::move(arg));
    return args;
}

std::string join_relaunch_parameters(std::span<const std::string> args) {
    std::string joined;
    for (const std::string& a : args) {
        // Words are not re-quoted, so a word holding a blank reaches the relaunched process as two
        // words.
        if (&a != args.data()) joined += ' ';
        joined += a;
    }
    return joined;
}

}  // namespace quillon
