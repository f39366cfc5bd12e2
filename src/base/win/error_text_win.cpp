/*
 * Turns what Windows leaves after a failure into text or a SetupError: the system's message for a
 * code, the COM error object's description, the thread's last Win32 error, each converted to UTF-8
 * and trimmed.
 */
#include "base/win/error_text_win.h"

#include <oleauto.h>

#include "base/text.h"
#include "base/win/handles_win.h"

namespace quillon {

std::string system_message(std::uint32_t code) {
    LocalMemory<wchar_t*> buffer;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD length = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    // A code the system has no message for gives empty text; length counts UTF-16 units, so the
    // view ends at the message.
    if (length == 0 || !buffer.get()) return {};
    return trimmed_system_text(
        utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.get()), length)));
}

std::string com_error_description() {
    std::string description;
    IErrorInfo* info = nullptr;
    // When no description was left, GetErrorInfo gives S_FALSE and no object, so the text stays
    // empty.
    if (GetErrorInfo(0, &info) != S_OK || !info) return description;
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text)) && text) {
        description = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
        SysFreeString(text);
    }
    info->Release();
    return trimmed_system_text(std::move(description));
}

SetupError last_error() {
    const DWORD code = GetLastError();
    return win32_error(code != ERROR_SUCCESS ? code : kFailureWithoutCode);
}

}  // namespace quillon
