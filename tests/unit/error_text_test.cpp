// The wording of failures that needs no system: the joining, the kinds worded the same
// everywhere, and the trimming of texts the system gives.
#include "base/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

using namespace quillon;

TEST(ErrorWording, EachKindIsWordedAfterTheContext) {
    const std::pair<SetupError, std::string> cases[] = {
        {SetupError{"the feed is broken"}, "the feed is broken"},
        {within("couldn't read a", posix_error(ENOENT)), "couldn't read a: " + std::string(std::strerror(ENOENT))},
        {posix_error(EACCES), std::strerror(EACCES)},
        {within("schtasks.exe", exit_code_error(1)), "schtasks.exe: exit code 1"},
        {exit_code_error(28), "exit code 28"},
        {within("Couldn't add it", hresult_error(0x80004005u, "The stand-in refused.")),
         "Couldn't add it: The stand-in refused. (0x80004005)"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error_text(error), text);
}

// Trailing blanks and line ends go, whatever the system or a COM object ended its text with;
// blanks inside and in front stay.
TEST(ErrorWording, SystemTextsLoseOnlyTheirTrailingBlanksAndLineEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"File not found.\r\r\n", "File not found."},
        {"The stand-in refused. \t\n", "The stand-in refused."},
        {" two  words ", " two  words"},
        {"\r\n \t", ""},
        {"", ""},
    };
    for (const auto& [given, kept] : cases)
        EXPECT_EQ(trimmed_system_text(given), kept) << given;
}
