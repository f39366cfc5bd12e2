/*
 * Checks the two rules for downloaded installer names: download_file_name puts a build number in
 * plain decimal into a fixed name, and keep_download_entry keeps a folder entry only when it is
 * exactly such a name for a build above kBuildNumber. Table rows use markers that with_builds
 * replaces, so they stay true for any build setting. The last test ties both functions together by
 * feeding generated names back in.
 */
#include "update/download_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "product/product.h"

namespace quillon {
namespace {

TEST(DownloadFolder, FileNameCarriesTheBuildInPlainDecimal) {
    EXPECT_EQ(download_file_name(5), "Quillon-Host-Setup-5.exe");
    EXPECT_EQ(download_file_name(0), "Quillon-Host-Setup-0.exe");
    // The largest 32-bit value comes out in full, with no separators or padding.
    EXPECT_EQ(download_file_name(4294967295u), "Quillon-Host-Setup-4294967295.exe");
}

// Names are written around this build's number (@THIS@) and the next one (@NEXT@), so the
// table holds for any build setting.
std::string with_builds(std::string_view pattern) {
    std::string name(pattern);
    // Each marker is replaced wherever it occurs; with kBuildNumber at 41, "Setup-0@NEXT@.exe"
    // becomes "Setup-042.exe".
    for (const auto& [mark, build] : {std::pair{"@THIS@", kBuildNumber}, std::pair{"@NEXT@", kBuildNumber + 1}})
        for (std::size_t at; (at = name.find(mark)) != std::string::npos;)
            name.replace(at, std::string_view(mark).size(), std::to_string(build));
    return name;
}

TEST(DownloadFolder, KeepsOnlyDownloadsNewerThanThisBuild) {
    struct Case {
        std::string_view name;
        bool keep;
    };
    // Together the rows say that leading zeros and one plus sign are allowed and the value must
    // fit in 32 bits. Letters and the .exe ending must match in case, and nothing may stand around
    // the name or the number. The 4294967295 row expects a keep, so it holds only while
    // kBuildNumber is below that value.
    const Case cases[] = {
        {"Quillon-Host-Setup-@NEXT@.exe", true},
        {"Quillon-Host-Setup-0@NEXT@.exe", true},
        {"Quillon-Host-Setup-+@NEXT@.exe", true},
        {"Quillon-Host-Setup-4294967295.exe", true},
        {"Quillon-Host-Setup-00000000000000000000@NEXT@.exe", true},
        {"Quillon-Host-Setup-@THIS@.exe", false},
        {"Quillon-Host-Setup-0.exe", false},
        {"Quillon-Host-Setup-00@THIS@.exe", false},
        {"Quillon-Host-Setup-.exe", false},
        {"Quillon-Host-Setup--@NEXT@.exe", false},
        {"Quillon-Host-Setup-+.exe", false},
        {"Quillon-Host-Setup-++@NEXT@.exe", false},
        {"Quillon-Host-Setup-@NEXT@.EXE", false},
        {"quillon-host-setup-@NEXT@.exe", false},
        {"Quillon-Host-Setup-4294967296.exe", false},
        {"Quillon-Host-Setup- @NEXT@.exe", false},
        {"Quillon-Host-Setup-@NEXT@ .exe", false},
        {"Quillon-Host-Setup-@NEXT@.exe ", false},
        {" Quillon-Host-Setup-@NEXT@.exe", false},
        {"Quillon-Host-Setup-1.5.exe", false},
        {"Quillon-Host-Setup-@NEXT@.exe.exe", false},
        {"Quillon-Host-Setup-@NEXT@.exe.partial", false},
        {"Quillon-Host-Setup-\xef\xbf\xbd.exe", false},  // a name that held unreadable characters
        {"Quillon-Host-Setup-@NEXT@", false},
        {"Quillon-Host-Setup.exe", false},
        {"Quillon-Host-Setup-exe", false},
        {"Quillon Host Setup.exe", false},
        {"download.partial", false},
        {"notes.txt", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const std::string name = with_builds(c.name);
        SCOPED_TRACE(name);
        EXPECT_EQ(keep_download_entry(name), c.keep);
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
        // Equal builds are not kept: only a strictly larger number passes.
        EXPECT_EQ(keep_download_entry(download_file_name(build)), build > kBuildNumber);
    }
}

}  // namespace
}  // namespace quillon
