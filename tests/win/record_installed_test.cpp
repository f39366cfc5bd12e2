// The closing step of an install that an update started, on a real (Wine) file system; each
// test case runs in a throwaway prefix.
#include "update/record_installed_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/win/file_system_win.h"
#include "product/product.h"
#include "shared/locations_win.h"
#include "test_files.h"

using namespace quillon;

namespace {

// Starts with a space because the tests compare the log from its first space onward, so whatever
// comes before that space in the line is not checked.
const std::string kInstalledLine = " build " + std::to_string(kBuildNumber) + ": installed\n";

std::string status_path() {
    return update_dir() + "\\status.json";
}

// Gives "(missing)" for an unreadable file, so a failed find or comparison on the result still
// reports something readable.
std::string read_text(std::string_view path) {
    auto bytes = read_whole_file(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(missing)");
}

// Points the install directory at a folder of this test's own, with missing parents.
class RecordInstalled : public testing::Test {
protected:
    void SetUp() override { SetEnvironmentVariableW(L"ProgramW6432", L"C:\\record-test\\deep\\Programs"); }
};

}  // namespace

TEST_F(RecordInstalled, AnUpdateInstallIsRecordedAsCurrentAndTheDownloadsGo) {
    const std::string downloads = update_dir() + "\\Downloads";
    ASSERT_TRUE(create_directories(downloads + "\\sub"));
    const std::vector<std::uint8_t> bytes{'M', 'Z'};
    ASSERT_TRUE(write_whole_file(downloads + "\\Quillon-Host-Setup-5.exe", bytes));
    ASSERT_TRUE(write_whole_file(downloads + "\\download.partial", bytes));
    ASSERT_TRUE(write_whole_file(downloads + "\\sub\\x", bytes));
    record_installed();
    EXPECT_FALSE(path_exists(downloads));
    // The status document must start this way: state current, installedBuild equal to this build's
    // number, and both version and build null.
    EXPECT_NE(read_text(status_path())
                  .find("{\"state\":\"current\",\"installedBuild\":" + std::to_string(kBuildNumber) +
                        ",\"version\":null,\"build\":null,"),
              std::string::npos);
    const std::string log = read_text(update_dir() + "\\updates.log");
    // Equality from the first space means the log holds exactly one line, and it is this build's
    // installed line.
    EXPECT_EQ(log.substr(log.find(' ')), kInstalledLine);
}

// No Downloads folder exists here, yet the status and the log line are written the same way.
TEST_F(RecordInstalled, AnUpdateInstallWithNoDownloadsIsRecordedAllTheSame) {
    record_installed();
    EXPECT_NE(read_text(status_path()).find(R"("state":"current")"), std::string::npos);
    const std::string log = read_text(update_dir() + "\\updates.log");
    EXPECT_EQ(log.substr(log.find(' ')), kInstalledLine);
}
