#include "update/download_folder.h"

#include <build_config.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace quillon {
namespace {

TEST(DownloadFolder, FileNameCarriesTheBuildInPlainDecimal) {
    EXPECT_EQ(download_file_name(5), "Quillon-Host-Setup-5.exe");
    EXPECT_EQ(download_file_name(0), "Quillon-Host-Setup-0.exe");
    EXPECT_EQ(download_file_name(4294967295u), "Quillon-Host-Setup-4294967295.exe");
}

TEST(DownloadFolder, KeepsOnlyDownloadsNewerThanThisBuild) {
    if (kBuildNumber != 4) GTEST_SKIP() << "the names below are written for build 4";
    struct Case {
        std::string_view name;
        bool keep;
    };
    const Case cases[] = {
        {"Quillon-Host-Setup-5.exe", true},
        {"Quillon-Host-Setup-05.exe", true},
        {"Quillon-Host-Setup-+7.exe", true},
        {"Quillon-Host-Setup-4294967295.exe", true},
        {"Quillon-Host-Setup-00000000000000000000123.exe", true},
        {"Quillon-Host-Setup-4.exe", false},
        {"Quillon-Host-Setup-0.exe", false},
        {"Quillon-Host-Setup-004.exe", false},
        {"Quillon-Host-Setup-.exe", false},
        {"Quillon-Host-Setup--5.exe", false},
        {"Quillon-Host-Setup-+.exe", false},
        {"Quillon-Host-Setup-++5.exe", false},
        {"Quillon-Host-Setup-5.EXE", false},
        {"quillon-host-setup-5.exe", false},
        {"Quillon-Host-Setup-4294967296.exe", false},
        {"Quillon-Host-Setup- 5.exe", false},
        {"Quillon-Host-Setup-5 .exe", false},
        {"Quillon-Host-Setup-5.exe ", false},
        {" Quillon-Host-Setup-5.exe", false},
        {"Quillon-Host-Setup-1.5.exe", false},
        {"Quillon-Host-Setup-5.exe.exe", false},
        {"Quillon-Host-Setup-5.exe.partial", false},
        {"Quillon-Host-Setup-\xef\xbf\xbd.exe", false},  // a name that held unreadable characters
        {"Quillon-Host-Setup-5", false},
        {"Quillon-Host-Setup.exe", false},
        {"Quillon-Host-Setup-exe", false},
        {"Quillon Host Setup.exe", false},
        {"download.partial", false},
        {"notes.txt", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keep_download_entry(c.name), c.keep);
    }
}

TEST(DownloadFolder, KeepsWhatItWouldNameForANewerBuild) {
    const std::uint32_t builds[] = {0,
                                    1,
                                    kBuildNumber - 1,
                                    kBuildNumber,
                                    kBuildNumber + 1,
                                    kBuildNumber + 1000,
                                    std::numeric_limits<std::uint32_t>::max()};
    for (const std::uint32_t build : builds) {
        SCOPED_TRACE(build);
        EXPECT_EQ(keep_download_entry(download_file_name(build)), build > kBuildNumber);
    }
}

}  // namespace
}  // namespace quillon
