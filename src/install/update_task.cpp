/*
 * Builds the Task Scheduler XML for the update task and encodes it as bytes. xml_escape protects
 * the two values the caller supplies. update_task_definition assembles the document line by line
 * in UTF-8. utf16le_with_bom then converts that text into UTF-16 little-endian bytes, the encoding
 * the XML header declares. The definition must go through that conversion before use, or its bytes
 * won't match the encoding it declares.
 */
#include "install/update_task.h"

#include "base/text.h"

namespace quillon {

std::string xml_escape(std::string_view text) {
    std::string escaped;
    // The reserved size covers only text with nothing to escape; each entity makes the string grow
    // past it.
    escaped.reserve(text.size());
    // Each byte is checked on its own. The bytes of multi-byte UTF-8 characters never match these
    // five ASCII characters, so they pass through unchanged. For example, "a&b" becomes "a&amp;b".
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string update_task_definition(std::string_view task_name, std::string_view setup_copy_path) {
    std::string xml;
    xml += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
    // schtasks rejects a definition without the scheduler's own namespace.
    xml += "<Task version=\"1.4\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n";
    xml += "  <RegistrationInfo>\n";
    xml += "    <Author>Marrowby LLC</Author>\n";
    xml +=
        "    <Description>Keeps Quillon Host up to date. A new version installs only while no device is "
        "connected.</Description>\n";
    // The leading backslash places the task at the scheduler's root folder, so a name of "a&b"
    // gives the URI "\a&amp;b".
    xml += "    <URI>\\" + xml_escape(task_name) + "</URI>\n";
    // Full access for LocalSystem and Administrators; other signed-in users may only read and run it.
    xml += "    <SecurityDescriptor>D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;GRGX;;;AU)</SecurityDescriptor>\n";
    xml += "  </RegistrationInfo>\n";
    xml += "  <Triggers>\n";
    // The boot start waits ten minutes (PT10M is an ISO 8601 duration) after the machine starts.
    xml += "    <BootTrigger><Enabled>true</Enabled><Delay>PT10M</Delay></BootTrigger>\n";
    xml += "    <CalendarTrigger>\n";
    // Each day's trigger repeats every six hours, and StopAtDurationEnd set to false keeps the
    // repetitions going.
    xml += "      <Repetition><Interval>PT6H</Interval><StopAtDurationEnd>false</StopAtDurationEnd></Repetition>\n";
    xml += "      <StartBoundary>2026-01-01T03:17:00</StartBoundary>\n";
    xml += "      <Enabled>true</Enabled>\n";
    xml += "      <ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>\n";
    xml += "    </CalendarTrigger>\n";
    xml += "  </Triggers>\n";
    xml +=
        "  <Principals><Principal id=\"System\"><UserId>S-1-5-18</UserId><RunLevel>HighestAvailable</RunLevel>"
        "</Principal></Principals>\n";
    xml += "  <Settings>\n";
    // A boot start and a calendar start must never run two updates at once.
    xml += "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n";
    xml += "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n";
    xml += "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n";
    // A start missed while the machine was off runs once it is available again.
    xml += "    <StartWhenAvailable>true</StartWhenAvailable>\n";
    xml += "    <RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>\n";
    xml += "    <ExecutionTimeLimit>PT2H</ExecutionTimeLimit>\n";
    xml += "    <Priority>7</Priority>\n";
    xml += "  </Settings>\n";
    // The quotes keep a path that contains spaces together as one command; the escaping applies to
    // the text inside them.
    xml += "  <Actions Context=\"System\"><Exec><Command>\"" + xml_escape(setup_copy_path) +
           "\"</Command><Arguments>--update</Arguments></Exec></Actions>\n";
    xml += "</Task>\n";
    return xml;
}

std::vector<std::uint8_t> utf16le_with_bom(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    std::vector<std::uint8_t> bytes;
    // Two bytes for the byte-order mark plus two bytes for each UTF-16 code unit.
    bytes.reserve(2 + 2 * units.size());
    bytes.push_back(0xFF);
    bytes.push_back(0xFE);
    for (const char16_t unit : units) {
        // Low byte first: 'A' (0x0041) is written as 41 00.
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

}  // namespace quillon
