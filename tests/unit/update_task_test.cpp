#include "win/install/update_task.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon {
namespace {

constexpr std::string_view kSetupCopy = "C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe";

// The document as schtasks must receive it, written out row by row: leading blanks, then text.
std::string expected_document(std::string_view task_name, std::string_view command) {
    const std::vector<std::pair<int, std::string>> rows = {
        {0, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"},
        {0, "<Task version=\"1.4\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"},
        {2, "<RegistrationInfo>"},
        {4, "<Author>Marrowby LLC</Author>"},
        {4,
         "<Description>Keeps Quillon Host up to date. A new version installs only while no device is connected."
         "</Description>"},
        {4, "<URI>\\" + std::string(task_name) + "</URI>"},
        {4, "<SecurityDescriptor>D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;GRGX;;;AU)</SecurityDescriptor>"},
        {2, "</RegistrationInfo>"},
        {2, "<Triggers>"},
        {4, "<BootTrigger><Enabled>true</Enabled><Delay>PT10M</Delay></BootTrigger>"},
        {4, "<CalendarTrigger>"},
        {6, "<Repetition><Interval>PT6H</Interval><StopAtDurationEnd>false</StopAtDurationEnd></Repetition>"},
        {6, "<StartBoundary>2026-01-01T03:17:00</StartBoundary>"},
        {6, "<Enabled>true</Enabled>"},
        {6, "<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>"},
        {4, "</CalendarTrigger>"},
        {2, "</Triggers>"},
        {2,
         "<Principals><Principal id=\"System\"><UserId>S-1-5-18</UserId><RunLevel>HighestAvailable</RunLevel>"
         "</Principal></Principals>"},
        {2, "<Settings>"},
        {4, "<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"},
        {4, "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"},
        {4, "<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>"},
        {4, "<StartWhenAvailable>true</StartWhenAvailable>"},
        {4, "<RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>"},
        {4, "<ExecutionTimeLimit>PT2H</ExecutionTimeLimit>"},
        {4, "<Priority>7</Priority>"},
        {2, "</Settings>"},
        {2, "<Actions Context=\"System\"><Exec><Command>\"" + std::string(command) +
                "\"</Command><Arguments>--update</Arguments></Exec></Actions>"},
        {0, "</Task>"},
    };
    std::string text;
    for (const auto& [blanks, line] : rows)
        text += std::string(static_cast<std::size_t>(blanks), ' ') + line + "\n";
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// ASCII text as UTF-16LE behind a BOM, spelled out byte by byte.
std::vector<std::uint8_t> ascii_utf16le_with_bom(std::string_view text) {
    std::vector<std::uint8_t> bytes = {0xFF, 0xFE};
    for (const char c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

TEST(UpdateTaskDefinition, UsualPathGivesTheExactDocument) {
    const std::string text = update_task_definition("Quillon Host Updates", kSetupCopy);
    const std::string expected = expected_document("Quillon Host Updates", kSetupCopy);
    EXPECT_EQ(text, expected);

    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 29u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\t'), std::string::npos);
    EXPECT_EQ(lines[5], "    <URI>\\Quillon Host Updates</URI>");
    EXPECT_EQ(lines[27],
              "  <Actions Context=\"System\"><Exec><Command>\"C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe\""
              "</Command><Arguments>--update</Arguments></Exec></Actions>");
}

TEST(UpdateTaskDefinition, BytesAreUtf16LittleEndianBehindTheByteOrderMark) {
    const std::string text = update_task_definition("Quillon Host Updates", kSetupCopy);
    const std::vector<std::uint8_t> bytes = utf16le_with_bom(text);
    EXPECT_EQ(bytes, ascii_utf16le_with_bom(expected_document("Quillon Host Updates", kSetupCopy)));
    // What schtasks sees first: the mark, then "<" as 3C 00.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes[2], 0x3C);
    EXPECT_EQ(bytes[3], 0x00);
    // The last line end is a lone LF unit.
    EXPECT_EQ(bytes[bytes.size() - 2], 0x0A);
    EXPECT_EQ(bytes.back(), 0x00);
}

TEST(UpdateTaskDefinition, NonAsciiPathsBecomeUtf16UnitsLowByteFirst) {
    // "é" is one unit; U+1F600 is the surrogate pair D83D DE00.
    EXPECT_EQ(utf16le_with_bom("\xc3\xa9"), (std::vector<std::uint8_t>{0xFF, 0xFE, 0xE9, 0x00}));
    EXPECT_EQ(utf16le_with_bom("\xf0\x9f\x98\x80"), (std::vector<std::uint8_t>{0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(utf16le_with_bom(""), (std::vector<std::uint8_t>{0xFF, 0xFE}));

    // D:\Quillön\s.exe inside the whole document.
    const std::string marker = "\x01";
    const std::string around = expected_document("Quillon Host Updates", marker);
    const std::size_t cut = around.find(marker);
    std::vector<std::uint8_t> expected = ascii_utf16le_with_bom(around.substr(0, cut));
    const std::vector<std::uint8_t> path_units = {'D',  0, ':', 0, '\\', 0, 'Q', 0, 'u', 0, 'i', 0, 'l', 0, 'l', 0,
                                                  0xF6, 0, 'n', 0, '\\', 0, 's', 0, '.', 0, 'e', 0, 'x', 0, 'e', 0};
    expected.insert(expected.end(), path_units.begin(), path_units.end());
    const std::vector<std::uint8_t> rest = ascii_utf16le_with_bom(around.substr(cut + marker.size()));
    expected.insert(expected.end(), rest.begin() + 2, rest.end());

    EXPECT_EQ(utf16le_with_bom(update_task_definition("Quillon Host Updates", "D:\\Quill\xc3\xb6n\\s.exe")), expected);
}

TEST(UpdateTaskDefinition, XmlSpecialCharactersInThePathBecomeEntities) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\A&B\\Quillon Host Setup.exe", "C:\\A&amp;B\\Quillon Host Setup.exe"},
        {"C:\\<x>\\s.exe", "C:\\&lt;x&gt;\\s.exe"},
        {"C:\\it's \"here\"\\s.exe", "C:\\it&apos;s &quot;here&quot;\\s.exe"},
        {"C:\\&amp;\\s.exe", "C:\\&amp;amp;\\s.exe"},
    };
    for (const auto& [path, escaped] : cases) {
        SCOPED_TRACE(path);
        const std::string text = update_task_definition("Quillon Host Updates", path);
        EXPECT_EQ(text, expected_document("Quillon Host Updates", escaped));
        EXPECT_EQ(lines_of(text).size(), 29u);
    }
    EXPECT_EQ(xml_escape("plain text \\ / = ;"), "plain text \\ / = ;");
    EXPECT_EQ(xml_escape(""), "");
}

}  // namespace
}  // namespace quillon
