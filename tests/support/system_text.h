// Expected error texts built straight from the system: Wine words its messages differently from
// Windows, so tests ask FormatMessageW rather than spelling a Windows text.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "base/win/file_system_win.h"

namespace quillon {

// The system's message for a code, without the blanks and line ends it ends with; empty when the
// system has none.
inline std::string system_text(DWORD code) {
    wchar_t buffer[512]{};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                  512, nullptr);
    while (length > 0 && (buffer[length - 1] == L' ' || buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L'\t'))
        --length;
    return from_wide(std::wstring_view(buffer, length));
}

}  // namespace quillon
