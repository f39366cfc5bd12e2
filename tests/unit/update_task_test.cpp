#include "install/update_task.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "golden.h"

namespace quillon {
namespace {

constexpr std::string_view kTaskName = "Quillon Host Updates";
constexpr std::string_view kSetupCopy = "C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe";

std::string bytes_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// ASCII text as UTF-16LE units, spelled out byte by byte.
std::string utf16_of_ascii(std::string_view text) {
    std::string bytes;
    for (const char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// The checked-in definition file, with the setup copy's path (as UTF-16LE bytes) in place of
// the usual one.
std::string expected_file_for(std::string_view path_units) {
    std::string file = golden::read("update_task.xml");
    golden::replace_all(file, utf16_of_ascii(kSetupCopy), path_units);
    return file;
}

std::string definition_file(std::string_view setup_copy) {
    return bytes_of(utf16le_with_bom(update_task_definition(kTaskName, setup_copy)));
}

TEST(UpdateTask, TheUsualSetupCopyGivesTheCheckedInDefinitionFile) {
    EXPECT_EQ(definition_file(kSetupCopy), golden::read("update_task.xml"));
}

TEST(UpdateTask, NonAsciiPathsBecomeUtf16UnitsLowByteFirst) {
    // "é" is one unit; U+1F600 is the surrogate pair D83D DE00.
    EXPECT_EQ(utf16le_with_bom("\xc3\xa9"), (std::vector<std::uint8_t>{0xFF, 0xFE, 0xE9, 0x00}));
    EXPECT_EQ(utf16le_with_bom("\xf0\x9f\x98\x80"), (std::vector<std::uint8_t>{0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(utf16le_with_bom(""), (std::vector<std::uint8_t>{0xFF, 0xFE}));

    // D:\Quillön\s.exe inside the whole document.
    const std::string path_units("D\0:\0\\\0Q\0u\0i\0l\0l\0\xF6\0n\0\\\0s\0.\0e\0x\0e\0", 32);
    EXPECT_EQ(definition_file("D:\\Quill\xc3\xb6n\\s.exe"), expected_file_for(path_units));
}

// The path is written with XML's entities, so a folder name cannot end the element or add one.
TEST(UpdateTask, XmlSpecialCharactersInThePathBecomeEntities) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\A&B\\Quillon Host Setup.exe", "C:\\A&amp;B\\Quillon Host Setup.exe"},
        {"C:\\<x>\\s.exe", "C:\\&lt;x&gt;\\s.exe"},
        {"C:\\it's \"here\"\\s.exe", "C:\\it&apos;s &quot;here&quot;\\s.exe"},
        {"C:\\&amp;\\s.exe", "C:\\&amp;amp;\\s.exe"},
        {"plain text \\ / = ;", "plain text \\ / = ;"},
        {"", ""},
    };
    for (const auto& [path, escaped] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(definition_file(path), expected_file_for(utf16_of_ascii(escaped)));
    }
}

}  // namespace
}  // namespace quillon
