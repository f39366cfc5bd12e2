#include "shared/locations_win.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "shared/locations.h"

namespace quillon {

namespace {

using FolderCall = UINT WINAPI(LPWSTR, UINT);

std::optional<std::string> system_folder(FolderCall* call) {
    wchar_t buffer[MAX_PATH + 1]{};
    const UINT length = call(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return std::nullopt;
    return from_wide(std::wstring_view(buffer, length));
}

std::optional<std::string> known_folder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    // Not verified: a missing folder is still named, so that its absence shows where it is used.
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
    std::optional<std::string> folder;
    if (SUCCEEDED(hr) && path) folder = from_wide(path);
    CoTaskMemFree(path);
    return folder;
}

// A folder as the system records it under HKEY_LOCAL_MACHINE, which only administrators change.
// Read here rather than through the shell's known folders: the shell's library would cost
// megabytes and tens of milliseconds before the first file is unpacked.
std::optional<std::string> recorded_folder(const wchar_t* key, const wchar_t* value,
                                           const std::optional<std::string>& windows) {
    wchar_t buffer[MAX_PATH + 1]{};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     buffer, &size) != ERROR_SUCCESS)
        return std::nullopt;
    const std::size_t length = size / sizeof(wchar_t);
    return expand_recorded_folder(from_wide(std::wstring_view(buffer, length > 0 ? length - 1 : 0)), windows);
}

enum class StartMenu { skip, ask };

Locations locations(StartMenu start_menu = StartMenu::skip) {
    SystemFolders system;
    system.system = system_folder(GetSystemDirectoryW);
    // Not GetWindowsDirectoryW, which names a per-user folder on a terminal server.
    system.windows = system_folder(GetSystemWindowsDirectoryW);
    // The 64-bit folder, since this is a 64-bit process and reads the 64-bit registry.
    system.program_files =
        recorded_folder(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir", system.windows);
    system.program_data = recorded_folder(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                                          L"ProgramData", system.windows);
    // Only the shortcut needs it, once COM and the shell are loaded anyway.
    if (start_menu == StartMenu::ask) system.common_programs = known_folder(FOLDERID_CommonPrograms);
    return locations_from(system);
}

}  // namespace

std::string install_dir() {
    return locations().install_dir;
}
std::string state_dir() {
    return locations().state_dir;
}
std::string update_dir() {
    return locations().update_dir;
}
std::string system_tool_path(std::string_view name) {
    return join_path(locations().system32, name);
}
std::string windows_dir() {
    return locations().windows;
}
std::string start_menu_programs_dir() {
    return locations(StartMenu::ask).start_menu_programs;
}

}  // namespace quillon
