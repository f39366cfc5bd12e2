// How the program words a failure: the system's message for its code, after its context.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace quillon {

// The failure as the user or the log reads it: "{context}: {the code's text}", with the code's
// text in the form below that its kind takes.
std::string error_text(const SetupError& error);

// The failure the last failed Win32 call on this thread left.
SetupError last_error();

// "{system message} (os error N)": failed file, directory and process-start operations.
std::string os_error_text(DWORD code);

// "{description} (0x8007XXXX)": failed Win32 or COM calls made directly. The description is the
// system's message for the code unless one is given.
std::string hresult_text(HRESULT hr, std::string_view description = {});

// The description the last failing COM call on this thread left in the COM error information,
// trailing blanks and line ends removed; empty when none.
std::string com_error_description();

// The system's message for a code, trailing blanks and line ends removed; empty when none.
std::string system_message(DWORD code);

}  // namespace quillon
