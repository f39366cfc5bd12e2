#include "base/win/error_text_win.h"

#include <oleauto.h>

#include <cstdio>

#include "base/text.h"
#include "base/win/handles_win.h"

namespace quillon {

std::string system_message(DWORD code) {
    LocalMemory<wchar_t*> buffer;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD length = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    if (length == 0 || !buffer.get()) return {};
    std::u16string text(reinterpret_cast<const char16_t*>(buffer.get()), length);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r' || text.back() == u'\n'))
        text.pop_back();
    return utf16_to_utf8(text);
}

std::string os_error_text(DWORD code) {
    return system_message(code) + " (os error " + std::to_string(code) + ")";
}

std::string com_error_description() {
    std::string description;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return description;
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text)) && text) {
        description = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
        SysFreeString(text);
    }
    info->Release();
    while (!description.empty() && (description.back() == ' ' || description.back() == '\r' ||
                                    description.back() == '\n' || description.back() == '\t'))
        description.pop_back();
    return description;
}

std::string hresult_text(HRESULT hr, std::string_view given_description) {
    std::string description(given_description);
    if (description.empty()) {
        // Windows' message table knows Win32 codes better than their HRESULT wrappings.
        const bool win32 = HRESULT_FACILITY(hr) == FACILITY_WIN32;
        description = system_message(win32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr));
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(static_cast<DWORD>(hr)));
    if (description.empty()) return code;
    return description + " (" + code + ")";
}

SetupError last_error() {
    return win32_error(GetLastError());
}

std::string error_text(const SetupError& error) {
    switch (error.kind) {
        case CodeKind::win32:
            return text_with_reason(error, os_error_text(error.code));
        case CodeKind::hresult:
            return text_with_reason(error, hresult_text(static_cast<HRESULT>(error.code), error.description));
        case CodeKind::posix:
        case CodeKind::none:
            break;
    }
    return error.context;
}

}  // namespace quillon
