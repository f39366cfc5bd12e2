/*
 * Splits a raw command line into words using CommandLineToArgvW's rules. It reads the setup mode
 * and the quiet flag from those words, and joins words back, unquoted, for a relaunch. The mode
 * words are tested in a fixed precedence: --print-build, --update, --uninstall, then
 * --from-update, with install when none appears.
 */
#include "arguments.h"

#include <algorithm>

namespace quillon {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool has(std::span<const std::string> args, std::string_view word) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == word; });
}
}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
    // The program path ends at its closing quote, or at the first blank, and knows no escapes.
    std::size_t i = 0;
    // With an opening quote, the path runs to the next quote. If that quote never comes, the whole
    // line is the path and there are no arguments.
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
        // Backslashes are held back until the next character decides whether they escape a quote.
        // Setting in_argument keeps a lone backslash as an argument.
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
        arg.append(backslashes, '\\');
        backslashes = 0;
        if (is_blank(c) && !quoted) {
            // in_argument is set by a quote as well, so "" yields an empty argument rather than
            // nothing.
            if (in_argument) args.push_back(std::move(arg));
            arg.clear();
            in_argument = false;
            continue;
        }
        arg += c;
        in_argument = true;
    }
    // Backslashes at the very end of the line stay literal.
    arg.append(backslashes, '\\');
    if (in_argument) args.push_back(std::move(arg));
    return args;
}

Arguments parse_arguments(std::span<const std::string> args) {
    Arguments result;
    result.quiet = has(args, "--quiet");
    if (has(args, "--print-build"))
        result.mode = SetupMode::print_build;
    else if (has(args, "--update"))
        result.mode = SetupMode::update;
    else if (has(args, "--uninstall"))
        result.mode = SetupMode::uninstall;
    else if (has(args, "--from-update"))
        result.mode = SetupMode::install_from_update;
    return result;
}

std::string join_relaunch_parameters(std::span<const std::string> args) {
    std::string joined;
    for (const std::string& a : args) {
        // Comparing addresses keeps a blank off the front. An empty span gives an empty string.
        if (&a != args.data()) joined += ' ';
        joined += a;
    }
    return joined;
}

}  // namespace quillon
