// The scheduled update task's definition: a Task Scheduler XML document in the bytes schtasks reads.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Replaces & < > " ' with their XML entities, so any text is safe inside an element.
std::string xml_escape(std::string_view text);

// The 29-line document (LF line ends, a final LF) that runs `setup_copy_path` with "--update" as
// LocalSystem after every boot and every six hours. Both fields are XML-escaped.
std::string update_task_definition(std::string_view task_name, std::string_view setup_copy_path);

// UTF-16 little-endian behind the byte-order mark FF FE, the encoding the document declares.
std::vector<std::uint8_t> utf16le_with_bom(std::string_view text);

}  // namespace quillon
