/*
 * Turns the argument list into a quiet flag and one setup mode by looking for fixed words; with no
 * mode word the mode stays install.
 */
#include "entry/arguments.h"

#include <algorithm>

namespace quillon {

namespace {

bool has(std::span<const std::string> args, std::string_view word) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == word; });
}
}  // namespace

Arguments parse_arguments(std::span<const std::string> args) {
    Arguments result;
    result.quiet = has(args, "--quiet");
    // The words are tested in this order, so when several appear the earliest here wins: --update
    // with --uninstall gives update.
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

}  // namespace quillon
