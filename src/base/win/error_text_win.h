// The two ways the program describes a system failure.
#pragma once
#include <windows.h>

#include <string>

namespace quillon {

// "{system message} (os error N)": failed file, directory and process-start operations.
std::string os_error_text(DWORD code);

// "{message} (0x8007XXXX)": failed Win32 or COM calls made directly. A description that the
// failing call left in the COM error information wins over the system's message.
std::string hresult_text(HRESULT hr, bool use_com_error_info = false);

// The system's message for a code, trailing blanks and line ends removed; empty when none.
std::string system_message(DWORD code);

}  // namespace quillon
