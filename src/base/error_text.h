// How the program words a failure where it is reported (a sentence for the user, a log line, a
// refusal line of the release tool): its context, then the system's words for its code.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillon {

// "{context}: {the code's words}", or whichever of the two there is, the code worded by its kind:
// a Win32 code as os_error_text, an HRESULT as hresult_text, an errno in the C library's words,
// a program's exit code as "exit code N".
std::string error_text(const SetupError& error);

// "{system message} (os error N)": failed file, directory and process-start operations.
std::string os_error_text(std::uint32_t code);

// "{description} (0x8007XXXX)": failed Win32 or COM calls made directly. The description is the
// system's message for the code unless one is given.
std::string hresult_text(std::uint32_t hr, std::string_view description = {});

// The system's message for a Win32 code or an HRESULT, in trimmed_system_text's form; empty when
// the system has none (off Windows, always).
std::string system_message(std::uint32_t code);

// A text the system gave (a message, a COM description) without the blanks and line ends it
// ends with.
std::string trimmed_system_text(std::string text);

}  // namespace quillon
