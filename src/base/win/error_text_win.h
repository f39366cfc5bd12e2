// What only Windows can tell about a failure: the last error a call left, the description a
// failing COM call left. The wording of failures is base/error_text.h's.
#pragma once
#include <windows.h>

#include <string>

#include "base/error_text.h"
#include "base/result.h"

namespace quillon {

// Said for a failed call that left no code of its own, so that the failure never reads as
// "The operation completed successfully." (code 0).
inline constexpr DWORD kFailureWithoutCode = ERROR_INVALID_FUNCTION;
static_assert(kFailureWithoutCode != ERROR_SUCCESS);

// The failure the last failed Win32 call on this thread left; kFailureWithoutCode when it left
// no code.
SetupError last_error();

// The description the last failing COM call on this thread left in the COM error information,
// in trimmed_system_text's form; empty when none.
std::string com_error_description();

}  // namespace quillon
