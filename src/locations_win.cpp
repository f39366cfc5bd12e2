/*
 * Reads this process's environment variables as UTF-8 and derives each location from them afresh
 * on every call, so the location functions keep nothing between calls.
 */
#include "locations_win.h"

#include <windows.h>

#include "base/paths.h"
#include "locations.h"

namespace quillon {

std::optional<std::string> environment_variable(std::string_view name) {
    const std::wstring wide_name(name.begin(), name.end());
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    // A zero here means the variable is unset or could not be read.
    if (needed == 0) return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    // The second call returns the length without its terminator; one at or above needed means the
    // value grew between the two calls.
    if (length == 0 || length >= needed) return std::nullopt;
    // A value that is not valid UTF-16 counts as unset.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(length),
                                          nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    // Sized by the measuring call, so the second conversion fills it exactly.
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(length), utf8.data(), bytes,
                        nullptr, nullptr);
    return utf8;
}

std::string install_dir() { return locations_from(environment_variable).install_dir; }
std::string state_dir() { return locations_from(environment_variable).state_dir; }
std::string update_dir() { return locations_from(environment_variable).update_dir; }
std::string system_tool_path(std::string_view name) {
    return join_path(locations_from(environment_variable).system32, name);
}

}  // namespace quillon
