#include "arguments.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillon;

TEST(Arguments, ModeFollowsTheFirstMatchingRule) {
    struct Case {
        std::vector<std::string> args;
        SetupMode mode;
        bool quiet;
    };
    const Case cases[] = {
        {{}, SetupMode::install, false},
        {{"--quiet"}, SetupMode::install, true},
        {{"--uninstall", "--print-build"}, SetupMode::print_build, false},
        {{"--quiet", "--update", "--print-build"}, SetupMode::print_build, true},
        {{"--uninstall", "--update"}, SetupMode::update, false},
        {{"--from-update", "--update"}, SetupMode::update, false},
        {{"--from-update", "--uninstall"}, SetupMode::uninstall, false},
        {{"--uninstall", "--quiet"}, SetupMode::uninstall, true},
        {{"--quiet", "--from-update"}, SetupMode::install_from_update, true},
        {{"--from-update", "--from-update"}, SetupMode::install_from_update, false},
        // Whole, case-sensitive words only; anything else is ignored.
        {{"--Update"}, SetupMode::install, false},
        {{"--update "}, SetupMode::install, false},
        {{"-update", "update", "/update", "--update=1"}, SetupMode::install, false},
        {{"--QUIET"}, SetupMode::install, false},
        {{"stray", "--uninstall", ""}, SetupMode::uninstall, false},
    };
    for (const Case& c : cases) {
        const Arguments parsed = parse_arguments(c.args);
        EXPECT_EQ(parsed.mode, c.mode) << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.quiet, c.quiet) << testing::PrintToString(c.args);
    }
}

TEST(Arguments, RelaunchParametersAreJoinedByBlanksWithoutQuoting) {
    EXPECT_EQ(join_relaunch_parameters(std::vector<std::string>{}), "");
    EXPECT_EQ(join_relaunch_parameters(std::vector<std::string>{"--uninstall", "--quiet"}), "--uninstall --quiet");
    // An argument that held a blank arrives in the elevated copy as two.
    EXPECT_EQ(join_relaunch_parameters(std::vector<std::string>{"a b", "\"c\""}), "a b \"c\"");
    EXPECT_EQ(join_relaunch_parameters(std::vector<std::string>{"", "x", ""}), " x ");
}
