// status.json on a real (Wine) file system; each test case runs in a throwaway prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/clock.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "golden.h"
#include "product/product.h"
#include "shared/locations_win.h"
#include "test_files.h"
#include "update/status_win.h"

using namespace quillon;

namespace {

// The one file every case reads back. The first case pins this path to the Update folder under the
// install directory.
std::string status_path() {
    return update_dir() + "\\status.json";
}

// Gives "(missing)" when read_whole_file yields nothing. An absent file then fails the comparison
// with its expected text instead of stopping the case.
std::string read_text(std::string_view path) {
    auto bytes = read_whole_file(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(missing)");
}

// Joins the two 32-bit halves of FILETIME into one count before converting it. The result is the
// Unix milliseconds used to bracket a write.
std::uint64_t now_millis() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return unix_millis_from_filetime((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

// The time the file holds, checked to lie within [before, after]; "(none)" when it has none.
std::string checked_at(const std::string& text, std::uint64_t before, std::uint64_t after) {
    // The member must be the last one, and the text must end in the brace. The digits are
    // everything between them: for `...,"checkedAt":1234}` they are "1234".
    const std::string member = ",\"checkedAt\":";
    const std::size_t at = text.rfind(member);
    if (at == std::string::npos || text.empty() || text.back() != '}') return "(none)";
    // The length leaves out the member and the closing brace. With the member at 10, its 13
    // characters and a text of 28, this takes 28 - 1 - 10 - 13 = 4 characters from position 23.
    const std::string digits = text.substr(at + member.size(), text.size() - 1 - at - member.size());
    const std::uint64_t millis = std::stoull(digits);
    // Printing the parsed number back must give the same digits. This rejects leading zeros and
    // anything that stoull would skip or stop at.
    EXPECT_EQ(std::to_string(millis), digits);
    EXPECT_GE(millis, before);
    EXPECT_LE(millis, after);
    return digits;
}

// The text of the file with the build settings filled in and its time cut off; the time is
// checked to lie within [before, after].
std::string without_checked_at(const std::string& text, std::uint64_t before, std::uint64_t after) {
    // The marker keeps a file without a time from ever matching an expected text. Otherwise the
    // cut drops both the time and the closing brace, which is why the expected texts here end
    // without one.
    if (checked_at(text, before, after) == "(none)") return "(no checkedAt) " + text;
    return text.substr(0, text.rfind(",\"checkedAt\":"));
}

std::string with_build(std::string text) {
    golden::replace_all(text, "@BUILD@", std::to_string(kBuildNumber));
    return text;
}

// Rewinds and reads through the caller's own handle, at most 1024 bytes in one call. It therefore
// shows the file that handle holds, not whatever the name now stands for.
std::string read_through(HANDLE file) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[1024];
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return "(read failed)";
    return std::string(buffer, got);
}

HANDLE open_reader(DWORD sharing) {
    return CreateFileW(to_wide(status_path()).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Volume serial and file index of status.json: which file the name stands for.
std::pair<DWORD, std::uint64_t> file_identity() {
    // Opened with all three share modes, so this probe does not block the writes around it. The
    // volume serial and file index differ only when a different file has taken the name.
    UniqueHandle file(open_reader(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(file.get(), &info));
    return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Each case starts in a fresh prefix, where the install directory does not exist yet.
class StatusFile : public testing::Test {};

}  // namespace

TEST_F(StatusFile, WritesOneLineOfJsonIntoANewUpdateFolder) {
    const std::uint64_t before = now_millis();
    write_status(UpdateState::checking, nullptr, std::nullopt);
    const std::uint64_t after = now_millis();
    EXPECT_EQ(status_path(), "C:\\Program Files\\Quillon Host\\Update\\status.json");
    const std::string written = read_text(status_path());
    // checked_at both checks the time against the window and fills it into the expected text, so
    // the whole line is compared.
    EXPECT_EQ(written, golden::read("status-checking.json", {{"@CHECKED_AT@", checked_at(written, before, after)}}));
}

TEST_F(StatusFile, EachWriteReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    // A version containing quotes and the largest 32-bit build. The expected text shows the
    // version's quotes dropped, the message's double quotes turned into single ones, and the build
    // written in full.
    const AppcastItem item{"2.0\"b\"", "https://x/download/a.exe", "sig", 10, 4294967295u};
    write_status(UpdateState::downloading, &item, std::nullopt);
    // Taken after the first write, so the window bounds only the second one.
    const std::uint64_t before = now_millis();
    write_status(UpdateState::waiting, &item, "Say \"when\".");
    const std::uint64_t after = now_millis();
    EXPECT_EQ(
        without_checked_at(read_text(status_path()), before, after),
        with_build(
            R"({"state":"waiting","installedBuild":@BUILD@,"version":"2.0b","build":4294967295,"message":"Say 'when'.")"));
    // The temporary sibling must be gone after the replace.
    EXPECT_FALSE(path_exists(update_dir() + "\\status.json.tmp"));
}

TEST_F(StatusFile, TheNewTextArrivesAsANewFileNotByRewritingTheOldOne) {
    write_status(UpdateState::checking, nullptr, std::nullopt);
    const auto first = file_identity();
    write_status(UpdateState::current, nullptr, std::nullopt);
    // Replaced in one step, so a reader never finds a half-written status.
    EXPECT_NE(file_identity(), first);
    EXPECT_NE(read_text(status_path()).find("\"current\""), std::string::npos);
}

TEST_F(StatusFile, WithNoRoomForTheTemporaryFileTheFileIsRewrittenInPlace) {
    write_status(UpdateState::checking, nullptr, std::nullopt);
    // A folder with the temporary file's name makes that file impossible to create. The write must
    // still land in status.json.
    ASSERT_TRUE(create_directories(update_dir() + "\\status.json.tmp"));
    write_status(UpdateState::current, nullptr, std::nullopt);
    EXPECT_NE(read_text(status_path()).find("\"current\""), std::string::npos);
}

TEST_F(StatusFile, AReaderThatForbidsDeletionStillGetsTheNewText) {
    write_status(UpdateState::checking, nullptr, std::nullopt);
    // This handle shares reading and writing but not deletion, so while it is open the name cannot
    // be handed to a new file.
    UniqueHandle reader(open_reader(FILE_SHARE_READ | FILE_SHARE_WRITE));
    ASSERT_TRUE(reader);
    const std::uint64_t before = now_millis();
    write_status(UpdateState::failed, nullptr, "Couldn't check for updates. Quillon Host tries again in a few hours.");
    const std::uint64_t after = now_millis();
    const std::string seen = read_through(reader.get());
    // Matching a fresh read by name shows the new text went into the very file this handle holds.
    EXPECT_EQ(seen, read_text(status_path()));
    // With no item, the version and build are written as null.
    EXPECT_EQ(without_checked_at(seen, before, after),
              with_build(R"({"state":"failed","installedBuild":@BUILD@,"version":null,"build":null,)"
                         R"("message":"Couldn't check for updates. Quillon Host tries again in a few hours.")"));
    EXPECT_FALSE(path_exists(update_dir() + "\\status.json.tmp"));
}
