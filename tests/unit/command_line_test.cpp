#include "base/command_line.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillon;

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
    for (const auto& [arg, quoted] : cases) EXPECT_EQ(quote_argument(arg), quoted) << arg;
}

TEST(CommandLine, ProgramAlwaysQuotedThenArguments) {
    EXPECT_EQ(build_command_line("C:\\Windows\\System32\\netsh.exe", std::vector<std::string>{}),
              "\"C:\\Windows\\System32\\netsh.exe\"");
    EXPECT_EQ(build_command_line("C:\\W\\schtasks.exe", std::vector<std::string>{"/Create", "/TN", "Quillon Host Updates", "/F"}),
              "\"C:\\W\\schtasks.exe\" /Create /TN \"Quillon Host Updates\" /F");
}
