#include "entry/arguments.h"
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#endif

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

struct SplitCase {
    std::string_view line;
    std::vector<std::string> args;
};

// The program path comes first and is dropped; what follows is split by the system's rules.
const SplitCase kSplitCases[] = {
    {"", {}},
    {"setup.exe", {}},
    {"setup.exe --print-build", {"--print-build"}},
    {"\"C:\\Program Files\\Q\\setup.exe\" --uninstall --quiet", {"--uninstall", "--quiet"}},
    {"\"C:\\dir\\\"--print-build", {"--print-build"}},
    {"C:\\a\"b c\" --update", {"c --update"}},
    {"\"unclosed path --update", {}},
    {"\"\" --update", {"--update"}},
    {" setup.exe x", {"setup.exe", "x"}},
    {"  setup.exe x", {"setup.exe", "x"}},
    {"setup.exe \t a\t\tb  ", {"a", "b"}},
    {"setup.exe \"--print-build\"", {"--print-build"}},
    {"setup.exe \"--print-build \"", {"--print-build "}},
    {"setup.exe --print\"-\"build", {"--print-build"}},
    {"setup.exe \"a b\" c", {"a b", "c"}},
    {"setup.exe \"\" x \"\"", {"", "x", ""}},
    {"setup.exe a\\b c\\\\ d\\", {"a\\b", "c\\\\", "d\\"}},
    {"setup.exe \\ x \\", {"\\", "x", "\\"}},
    {"setup.exe a\\\"b", {"a\"b"}},
    {"setup.exe a\\\\\"b c\" d", {"a\\b c", "d"}},
    {"setup.exe a\\\\\\\"b", {"a\\\"b"}},
    {"setup.exe \"C:\\my dir\\\\\" x", {"C:\\my dir\\", "x"}},
    {"setup.exe \"a\"\"b\"", {"a\"b"}},
    {"setup.exe \"a\"\"b c\"", {"a\"b", "c"}},
    {"setup.exe \"\"\"", {"\""}},
    {"setup.exe \"\"\"\" x", {"\" x"}},
    {"setup.exe a\"\"b", {"ab"}},
    {"setup.exe \"open quote --update", {"open quote --update"}},
    {"setup.exe \u00e9t\u00e9 \"\u65e5 \u672c\"", {"\u00e9t\u00e9", "\u65e5 \u672c"}},
};

// Each line is read from a buffer of exactly its length, so that the sanitizer sees a read past
// its end (a literal's terminating zero would hide it).
TEST(Arguments, SplitsTheCommandLineByTheSystemRules) {
    for (const SplitCase& c : kSplitCases) {
        const std::vector<char> exact(c.line.begin(), c.line.end());
        EXPECT_EQ(split_command_line(std::string_view(exact.data(), exact.size())), c.args) << c.line;
    }
}

#ifdef _WIN32
// The table above, read by the system's own splitter, gives the same arguments.
TEST(Arguments, SplitsLikeCommandLineToArgvW) {
    for (const SplitCase& c : kSplitCases) {
        // The system gives the running program's path for an empty line; nothing follows it.
        if (c.line.empty()) continue;
        int count = 0;
        LocalMemory<wchar_t**> argv(CommandLineToArgvW(to_wide(c.line).c_str(), &count));
        ASSERT_TRUE(argv.get()) << c.line;
        std::vector<std::string> system_args;
        for (int i = 1; i < count; ++i)
            system_args.push_back(from_wide(argv.get()[i]));
        EXPECT_EQ(system_args, c.args) << c.line;
        EXPECT_EQ(split_command_line(c.line), system_args) << c.line;
    }
}
#endif
