// A small program for the host-control tests. Started under any name, it appends how it was
// started to C:\fake-tools\started.log as one record (its own path, its raw command line and its
// working directory; tool_records.h reads them back) and then stays running for two minutes, so
// that tests can find and stop it like a host.
#include <windows.h>

#include <string>

#include "tool_records.h"

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t module[MAX_PATH]{};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    wchar_t directory[MAX_PATH]{};
    GetCurrentDirectoryW(MAX_PATH, directory);
    const char separator = fake_tools::kFieldSeparator;
    const std::string line = utf8(module) + separator + utf8(GetCommandLineW()) + separator + utf8(directory) + "\n";

    const std::wstring records(fake_tools::kRecordsDir.begin(), fake_tools::kRecordsDir.end());
    CreateDirectoryW(records.c_str(), nullptr);
    HANDLE log = CreateFileW((records + L"started.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(log);
    }
    Sleep(120000);
    return 0;
}
