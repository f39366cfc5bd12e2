// The log file on a real (Wine) file system; each test case runs in a throwaway prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/win/file_system_win.h"
#include "update_log.h"
#include "locations_win.h"
#include "update_log_win.h"

using namespace quillon;

namespace {

std::string log_path() { return update_dir() + "\\updates.log"; }

std::string read_log() {
    auto bytes = read_whole_file(log_path());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

void write_log(std::size_t size) {
    create_directories(update_dir());
    std::vector<std::uint8_t> bytes(size, 'x');
    ASSERT_EQ(write_whole_file(log_path(), bytes), 0u);
}

std::uint64_t now_seconds() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return unix_seconds_from_filetime((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

// Each case starts in a fresh prefix, where the install directory does not exist yet.
class UpdateLogFile : public testing::Test {};

}  // namespace

TEST_F(UpdateLogFile, FirstLineCreatesTheFoldersAndTheFile) {
    const std::uint64_t before = now_seconds();
    append_update_log("installed");
    const std::uint64_t after = now_seconds();
    EXPECT_EQ(log_path(), "C:\\Program Files\\Quillon Host\\Update\\updates.log");
    const std::string text = read_log();
    const std::uint64_t stamp = std::stoull(text.substr(0, text.find(' ')));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(text.substr(text.find(' ')), " build 4: installed\n");
}

TEST_F(UpdateLogFile, LinesAreAppendedOneRecordALine) {
    append_update_log("one");
    append_update_log("two\nlines");
    const std::string text = read_log();
    EXPECT_NE(text.find(" build 4: one\n"), std::string::npos);
    EXPECT_NE(text.find(" build 4: two\\nlines\n"), std::string::npos);
    EXPECT_LT(text.find("one"), text.find("two"));
}

TEST_F(UpdateLogFile, AFileOverTheLimitStartsAgain) {
    write_log(262145);
    append_update_log("fresh");
    const std::string text = read_log();
    EXPECT_EQ(text.find('x'), std::string::npos);
    EXPECT_EQ(text.substr(text.find(' ')), " build 4: fresh\n");
}

TEST_F(UpdateLogFile, AFileAtTheLimitIsAppendedTo) {
    write_log(262144);
    append_update_log("more");
    const std::string text = read_log();
    EXPECT_EQ(text.size(), 262144 + text.substr(262144).size());
    EXPECT_EQ(text.substr(0, 262144), std::string(262144, 'x'));
    EXPECT_NE(text.find(" build 4: more\n", 262144), std::string::npos);
}

TEST_F(UpdateLogFile, AnotherWriterKeepsItsHandleWhileWeAppend) {
    create_directories(update_dir());
    HANDLE other = CreateFileW(to_wide(log_path()).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    append_update_log("shared");
    CloseHandle(other);
    EXPECT_NE(read_log().find(" build 4: shared\n"), std::string::npos);
}

TEST_F(UpdateLogFile, AnUnwritableLogIsSilentlyLost) {
    // A folder where the file should be: the open fails and the caller goes on.
    create_directories(log_path());
    append_update_log("lost");
    EXPECT_EQ(GetFileAttributesW(to_wide(log_path()).c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}
