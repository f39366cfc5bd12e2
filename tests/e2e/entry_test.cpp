// The command line and the reports of the real setup program.
#include <gtest/gtest.h>

#include "harness.h"

using namespace e2e;

TEST(PrintBuild, PrintsTheBuildAloneWhereverItStandsAndTouchesNothing) {
    const std::vector<std::vector<std::string>> forms = {
        {"--print-build"},
        {"--uninstall", "--print-build"},
        {"--update", "--quiet", "--print-build", "--print-build"},
        {"x", "--print-build", "--from-update"},
    };
    for (const auto& args : forms) {
        const RunResult r = run(setup_exe(), args);
        EXPECT_EQ(r.exit_code, 0u);
        EXPECT_EQ(r.output, "4");
        EXPECT_TRUE(r.boxes.empty());
    }
    EXPECT_FALSE(exists(update_dir() + "\\updates.log"));
    EXPECT_TRUE(tool_calls("taskkill").empty());
}

TEST(PrintBuild, OtherLetterCaseIsNotTheWord) {
    // "--Print-Build" is ignored, so a plain install runs and prints nothing.
    const RunResult r = run(setup_exe(), {"--Print-Build", "--quiet"});
    EXPECT_EQ(r.output, "");
}
