// The command line and the reports of the real setup program.
#include <gtest/gtest.h>

#include "harness.h"
#include "product/product.h"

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
        EXPECT_EQ(r.output, std::to_string(quillon::kBuildNumber));
        EXPECT_TRUE(r.boxes.empty());
    }
    EXPECT_FALSE(exists(update_dir() + "\\updates.log"));
    EXPECT_TRUE(tool_calls("taskkill").empty());
}

TEST(PrintBuild, OtherLetterCaseIsNotTheWord) {
    // "--Print-Build" is ignored, so a plain install runs and prints nothing. With the WebView2
    // runtime registered, it ends by starting the host rather than opening a web page.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(
                  HKEY_LOCAL_MACHINE,
                  L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", 0,
                  nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t version[] = L"120.0.0.0";
    RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
    RegCloseKey(key);
    const RunResult r = run(setup_exe(), {"--Print-Build", "--quiet"});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(exists(install_dir() + "\\Quillon Host.exe"));
}
