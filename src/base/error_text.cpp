#include "base/error_text.h"

#include <cstdio>
#include <cstring>

namespace quillon {
namespace {

// An HRESULT that wraps a Win32 code: severity error, facility Win32.
constexpr std::uint32_t kFacilityWin32 = 7;

bool wraps_win32_code(std::uint32_t hr) {
    return ((hr >> 16) & 0x1FFF) == kFacilityWin32;
}

}  // namespace

std::string trimmed_system_text(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::string os_error_text(std::uint32_t code) {
    return system_message(code) + " (os error " + std::to_string(code) + ")";
}

std::string hresult_text(std::uint32_t hr, std::string_view given_description) {
    std::string description(given_description);
    // Windows' message table knows Win32 codes better than their HRESULT wrappings.
    if (description.empty()) description = system_message(wraps_win32_code(hr) ? hr & 0xFFFF : hr);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    if (description.empty()) return code;
    return description + " (" + code + ")";
}

std::string error_text(const SetupError& error) {
    switch (error.kind) {
        case CodeKind::win32:
            return text_with_reason(error, os_error_text(error.code));
        case CodeKind::hresult:
            return text_with_reason(error, hresult_text(error.code, error.description));
        case CodeKind::posix:
            return text_with_reason(error, std::strerror(static_cast<int>(error.code)));
        case CodeKind::exit_code:
            return text_with_reason(error, "exit code " + std::to_string(error.code));
        case CodeKind::none:
            break;
    }
    return error.context;
}

#ifndef _WIN32
// Only Windows has a message table for its codes (base/win/error_text_win.cpp).
std::string system_message(std::uint32_t) {
    return {};
}
#endif

}  // namespace quillon
