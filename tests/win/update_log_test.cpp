// The log file on a real (Wine) file system; each test case runs in a throwaway prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "base/win/file_system_win.h"
#include "product/product.h"
#include "shared/locations_win.h"
#include "shared/update_log.h"
#include "shared/update_log_win.h"
#include "test_files.h"

using namespace quillon;

namespace {

// What follows the time on every line: this build's number.
const std::string kBuild = " build " + std::to_string(kBuildNumber) + ": ";

// The first case pins this path to the Update folder under the install directory.
std::string log_path() {
    return update_dir() + "\\updates.log";
}

// A missing file reads as empty text.
std::string read_log() {
    auto bytes = read_whole_file(log_path());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Fills the log with size 'x' bytes. Folder creation may find the folders already there, so its
// result is ignored.
void write_log(std::size_t size) {
    (void)create_directories(update_dir());
    std::vector<std::uint8_t> bytes(size, 'x');
    ASSERT_TRUE(write_whole_file(log_path(), bytes));
}

// Whole seconds, the unit of the stamp that opens each line.
std::uint64_t now_seconds() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return whole_seconds(unix_millis_from_filetime((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime));
}

// Each case starts in a fresh prefix, where the install directory does not exist yet.
class UpdateLog : public testing::Test {};

}  // namespace

TEST_F(UpdateLog, FirstLineCreatesTheFoldersAndTheFile) {
    const std::uint64_t before = now_seconds();
    append_update_log("installed");
    const std::uint64_t after = now_seconds();
    EXPECT_EQ(log_path(), "C:\\Program Files\\Quillon Host\\Update\\updates.log");
    const std::string text = read_log();
    // The stamp is the digits before the first space and must lie within the window. The rest of
    // the line is the build, the text and one newline.
    const std::uint64_t stamp = std::stoull(text.substr(0, text.find(' ')));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(text.substr(text.find(' ')), kBuild + "installed\n");
}

TEST_F(UpdateLog, LinesAreAppendedOneRecordALine) {
    append_update_log("one");
    // The embedded newline is written as backslash and n, so each record stays on one line.
    append_update_log("two\nlines");
    const std::string text = read_log();
    EXPECT_NE(text.find(kBuild + "one\n"), std::string::npos);
    EXPECT_NE(text.find(kBuild + "two\\nlines\n"), std::string::npos);
    EXPECT_LT(text.find("one"), text.find("two"));
}

TEST_F(UpdateLog, AFileOverTheLimitStartsAgain) {
    // 262,145 bytes is one over 262,144. Over that size the file starts again, while at exactly
    // that size, as in the next case, it is appended to.
    write_log(262145);
    append_update_log("fresh");
    const std::string text = read_log();
    EXPECT_EQ(text.find('x'), std::string::npos);
    EXPECT_EQ(text.substr(text.find(' ')), kBuild + "fresh\n");
}

TEST_F(UpdateLog, AFileAtTheLimitIsAppendedTo) {
    write_log(262144);
    append_update_log("more");
    const std::string text = read_log();
    EXPECT_EQ(text.size(), 262144 + text.substr(262144).size());
    EXPECT_EQ(text.substr(0, 262144), std::string(262144, 'x'));
    EXPECT_NE(text.find(kBuild + "more\n", 262144), std::string::npos);
}

TEST_F(UpdateLog, AFileOverTheLimitThatCannotBeDeletedIsAppendedToAllTheSame) {
    write_log(262145);
    // Another reader that does not share deletion: the delete fails, the append does not.
    HANDLE reader = CreateFileW(to_wide(log_path()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The case only means something if the reader really blocks deletion.
    ASSERT_FALSE(DeleteFileW(to_wide(log_path()).c_str())) << "the fixture must make the delete fail";

    append_update_log("kept");
    CloseHandle(reader);

    const std::string text = read_log();
    // The old bytes stay in front, and the new line follows them.
    ASSERT_GT(text.size(), 262145u) << "the line was lost";
    EXPECT_EQ(text.substr(0, 262145), std::string(262145, 'x'));
    const std::string line = text.substr(262145);
    EXPECT_EQ(line.substr(line.find(' ')), kBuild + "kept\n");
}

TEST_F(UpdateLog, AnotherWriterKeepsItsHandleWhileWeAppend) {
    (void)create_directories(update_dir());
    // Another handle shares everything, including deletion, and stays open during the append.
    HANDLE other =
        CreateFileW(to_wide(log_path()).c_str(), FILE_APPEND_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    append_update_log("shared");
    CloseHandle(other);
    EXPECT_NE(read_log().find(kBuild + "shared\n"), std::string::npos);
}

TEST_F(UpdateLog, AnUnwritableLogIsSilentlyLost) {
    // A folder where the file should be: the open fails and the caller goes on.
    (void)create_directories(log_path());
    append_update_log("lost");
    // The folder is still there: the failed append neither replaced nor removed it.
    EXPECT_EQ(GetFileAttributesW(to_wide(log_path()).c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}
