/*
 * Checks the text that the command-line builders give for a program and its arguments, both for
 * the system's argument parser and for cmd.exe.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace quillon;

// Quotes are added only for an empty argument or one with a blank or a tab. A quote is escaped,
// and backslashes are doubled only before a quote or the closing quote: two backslashes before a
// quote become four plus one escape.
TEST(CommandLine, QuotesLikeTheWindowsParserExpects) {
    const std::pair<std::string, std::string> cases[] = {
        {"/F", "/F"},
        {"", "\"\""},
        {"Quillon Host.exe", "\"Quillon Host.exe\""},
        {"name=Quillon Host", "\"name=Quillon Host\""},
        {"a\tb", "\"a\tb\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"no\"space", "no\\\"space"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"a\\\\\"b", "a\\\\\\\\\\\"b"},
        {"\\\\server\\share", "\\\\server\\share"},
    };
    for (const auto& [arg, quoted] : cases)
        EXPECT_EQ(quote_argument(arg), quoted) << arg;
}

// The program is quoted even without a blank, and each argument follows after one blank.
TEST(CommandLine, ProgramAlwaysQuotedThenArguments) {
    EXPECT_EQ(build_command_line("C:\\Windows\\System32\\netsh.exe", std::vector<std::string>{}),
              "\"C:\\Windows\\System32\\netsh.exe\"");
    EXPECT_EQ(build_command_line("C:\\W\\schtasks.exe",
                                 std::vector<std::string>{"/Create", "/TN", "Quillon Host Updates", "/F"}),
              "\"C:\\W\\schtasks.exe\" /Create /TN \"Quillon Host Updates\" /F");
}

TEST(CmdCommandLine, QuotesOnlyWhatNothingCanLeave) {
    EXPECT_EQ(quote_for_cmd("C:\\Program Files\\Quillon Host"), "\"C:\\Program Files\\Quillon Host\"");
    // Inside quotes cmd takes & | < > ^ ( ) literally.
    EXPECT_EQ(quote_for_cmd("C:\\a&b|c<d>e^f(g)"), "\"C:\\a&b|c<d>e^f(g)\"");
    // A quote would end the quoting; % and ! are expanded even inside quotes; a line break ends
    // the command; no control character (DEL among them) belongs in a path.
    const std::string_view unquotable[] = {"C:\\a\" & calc & \"",       "C:\\%TEMP%", "C:\\!x!",  "C:\\a\r\nb",
                                           std::string_view("a\0b", 3), "C:\\a\x1f",  "C:\\a\x7f"};
    // Each text must give nullopt rather than a partly quoted string.
    for (std::string_view text : unquotable)
        EXPECT_EQ(quote_for_cmd(text), std::nullopt) << text;
}

// The command keeps its own quotes and is wrapped in one more pair after the switches, so the line
// reads /c "" and ends with "".
TEST(CmdCommandLine, TheCommandStandsInOneOuterPairOfQuotesAfterTheSwitches) {
    const std::vector<std::string> switches = {"/d", "/c"};
    EXPECT_EQ(
        build_cmd_command_line("C:\\Windows\\System32\\cmd.exe", switches,
                               "\"C:\\Windows\\System32\\ping.exe\" -n 3 127.0.0.1 > nul & rmdir /s /q \"C:\\P F\""),
        "\"C:\\Windows\\System32\\cmd.exe\" /d /c \"\"C:\\Windows\\System32\\ping.exe\" -n 3 127.0.0.1 > nul & "
        "rmdir /s /q \"C:\\P F\"\"");
}

// The tail follows one blank and is neither quoted nor escaped.
TEST(CommandLine, AVerbatimTailFollowsTheQuotedProgramUnchanged) {
    EXPECT_EQ(build_command_line_verbatim("C:\\P F\\Quillon Host.exe", "--two words \"x\""),
              "\"C:\\P F\\Quillon Host.exe\" --two words \"x\"");
}
