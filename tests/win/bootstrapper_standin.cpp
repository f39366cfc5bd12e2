// Stands in for the downloaded WebView2 bootstrapper (signed at build time, several ways). Each
// run appends its argument vector to C:\fake-tools\microsoftedgewebview2setup.log as one record
// (tool_records.h reads them back) and then registers a runtime version for the machine, as the
// real one does, unless C:\fake-tools\microsoftedgewebview2setup.fails exists: then it registers
// nothing and ends with 1, like a bootstrapper that could not install.
#include <windows.h>

#include <string>

#include "tool_records.h"

namespace {

const std::wstring kRecords(fake_tools::kRecordsDir.begin(), fake_tools::kRecordsDir.end());

std::string utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

void record(int argc, wchar_t** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? std::string(1, fake_tools::kFieldSeparator) : "") + utf8(argv[i]);
    line += '\n';
    CreateDirectoryW(kRecords.c_str(), nullptr);
    HANDLE f = CreateFileW((kRecords + L"microsoftedgewebview2setup.log").c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    record(argc, argv);
    if (GetFileAttributesW((kRecords + L"microsoftedgewebview2setup.fails").c_str()) != INVALID_FILE_ATTRIBUTES)
        return 1;
    const wchar_t version[] = L"121.0.2277.83";
    const LONG status = RegSetKeyValueW(
        HKEY_LOCAL_MACHINE,
        L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L"pv", REG_SZ,
        version, sizeof version);
    return status == ERROR_SUCCESS ? 0 : 2;
}
