// A recording stand-in for the system tools that tests must not run for real (schtasks, netsh,
// taskkill, curl). One program, copied into System32 under each tool's name. Every call appends
// its argument vector to C:\fake-tools\<tool>.log as one record (tool_records.h reads them back)
// and ends with the exit code written in C:\fake-tools\<tool>.exitcode, 0 when there is none.
//
// While C:\fake-tools\<tool>.hold exists (for at most two minutes), a call waits after recording
// itself and before doing its work, so that a test can act while the setup program waits for it.
//
// Extra behaviour, by name:
// - schtasks.exe: keeps a copy of the /XML file as C:\fake-tools\schtasks-<n>.xml, since the
//   setup program deletes it afterwards.
// - taskkill.exe: ends every process whose image matches /IM, as the real tool does.
// - curl.exe: serves C:\fake-web\<host>\<path> for an http(s) address ('?' becomes '_'), to
//   standard output or to the --output file; a missing file is an HTTP 404 (exit 22 with
//   --fail); <file>.exitcode forces an exit code without a transfer; C:\fake-web\stderr-bytes
//   holds a count of bytes to write to standard error first. Without "-q" first, an "output" line
//   of a .curlrc found through the home variables takes effect, as with the real curl. Like a
//   server that sends no length, it does not stop at --max-filesize; while <file>.endless exists
//   it goes on writing to the --output file after the body, slowly, for up to two minutes.
// - Quillon-Host-Setup-<n>.exe: stands in for a downloaded setup program (the copy is signed
//   with the test key at build time); "--print-build" prints <n>, or, while
//   C:\fake-tools\probe-hangs exists, prints nothing and sleeps for two minutes like a hung program.
// - every name: when C:\fake-tools\watched-file holds a path, that file's content is appended
//   as one line to C:\fake-tools\<tool>.seen as the call starts (status.json is one line).
// - every name: whether the call has a console window is appended as one line ("window" or "no
//   window") to C:\fake-tools\<tool>.console.
#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_records.h"

namespace {

const std::wstring kRecords(fake_tools::kRecordsDir.begin(), fake_tools::kRecordsDir.end());
const std::wstring kWeb(fake_tools::kWebDir.begin(), fake_tools::kWebDir.end());

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring lower(std::wstring s) {
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

bool read_file(const std::wstring& path, std::string& out) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

int configured_exit_code(const std::wstring& path, int fallback) {
    std::string text;
    return read_file(path, text) ? std::atoi(text.c_str()) : fallback;
}

void append(const std::wstring& path, const std::string& line) {
    CreateDirectoryW(kRecords.c_str(), nullptr);
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

void write_all(HANDLE h, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD written = 0;
        if (!WriteFile(h, data.data() + done, static_cast<DWORD>(data.size() - done), &written, nullptr)) return;
        done += written;
    }
}

int schtasks(const std::vector<std::wstring>& args, const std::wstring& tool) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (lower(args[i]) != L"/xml") continue;
        int n = 1;
        while (GetFileAttributesW((kRecords + L"schtasks-" + std::to_wstring(n) + L".xml").c_str()) !=
               INVALID_FILE_ATTRIBUTES)
            ++n;
        CopyFileW(args[i + 1].c_str(), (kRecords + L"schtasks-" + std::to_wstring(n) + L".xml").c_str(), FALSE);
    }
    return configured_exit_code(kRecords + tool + L".exitcode", 0);
}

int taskkill(const std::vector<std::wstring>& args, const std::wstring& tool) {
    std::wstring image;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (lower(args[i]) == L"/im") image = lower(args[i + 1]);
    int killed = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        if (lower(entry.szExeFile) != image) continue;
        HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (!p) continue;
        if (TerminateProcess(p, 1)) ++killed;
        WaitForSingleObject(p, 5000);
        CloseHandle(p);
    }
    CloseHandle(snapshot);
    return configured_exit_code(kRecords + tool + L".exitcode", killed ? 0 : 128);
}

// Like the real curl, unless "-q" comes first: the first .curlrc or _curlrc found through the
// home variables is read, and its "output" line sends the body to a file of its choosing.
std::wstring output_from_curlrc() {
    for (const wchar_t* variable : {L"CURL_HOME", L"XDG_CONFIG_HOME", L"HOME", L"APPDATA", L"USERPROFILE"}) {
        wchar_t folder[MAX_PATH]{};
        if (!GetEnvironmentVariableW(variable, folder, MAX_PATH)) continue;
        for (const wchar_t* name : {L"\\.curlrc", L"\\_curlrc"}) {
            std::string text;
            if (!read_file(std::wstring(folder) + name, text)) continue;
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("output", 0) != 0) continue;
                const std::size_t open = line.find('"'), close = line.rfind('"');
                if (open == std::string::npos || close <= open) continue;
                const std::string path = line.substr(open + 1, close - open - 1);
                return std::wstring(path.begin(), path.end());
            }
            return L"";
        }
    }
    return L"";
}

int curl(const std::vector<std::wstring>& args, const std::wstring& tool) {
    std::wstring output, url;
    if (args.empty() || args[0] != L"-q") output = output_from_curlrc();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        if (a == L"--output" || a == L"--max-time" || a == L"--proto" || a == L"--max-filesize" ||
            a == L"--proto-redir" || a == L"--max-redirs") {
            if (a == L"--output" && i + 1 < args.size()) output = args[i + 1];
            ++i;
        } else if (a.rfind(L"--", 0) != 0) {
            url = a;
        }
    }
    std::string stderr_count;
    if (read_file(kWeb + L"stderr-bytes", stderr_count))
        write_all(GetStdHandle(STD_ERROR_HANDLE), std::string(std::strtoul(stderr_count.c_str(), nullptr, 10), 'e'));
    const int forced = configured_exit_code(kRecords + tool + L".exitcode", -1);
    if (forced >= 0) return forced;

    std::wstring rest;
    if (url.rfind(L"https://", 0) == 0)
        rest = url.substr(8);
    else if (url.rfind(L"http://", 0) == 0)
        rest = url.substr(7);
    else
        return 1;  // unsupported protocol, as --proto =https,http makes curl answer
    for (auto& c : rest)
        if (c == L'/')
            c = L'\\';
        else if (c == L'?' || c == L':' || c == L'*')
            c = L'_';
    const std::wstring file = kWeb + rest;
    const int file_code = configured_exit_code(file + L".exitcode", -1);
    if (file_code >= 0) return file_code;
    std::string body;
    if (!read_file(file, body)) return 22;
    if (output.empty()) {
        write_all(GetStdHandle(STD_OUTPUT_HANDLE), body);
        return 0;
    }
    HANDLE f = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 23;
    write_all(f, body);
    // A server that never stops sending: more bytes, a little at a time, for up to two minutes.
    if (GetFileAttributesW((file + L".endless").c_str()) != INVALID_FILE_ATTRIBUTES) {
        const std::string more(64 * 1024, 'z');
        for (int i = 0; i < 6000; ++i) {
            write_all(f, more);
            Sleep(20);
        }
    }
    CloseHandle(f);
    return 0;
}

constexpr std::wstring_view kSetupPrefix = L"quillon-host-setup-";

int setup(const std::vector<std::wstring>& args, const std::wstring& tool) {
    for (const std::wstring& a : args) {
        if (a != L"--print-build") continue;
        if (GetFileAttributesW((kRecords + L"probe-hangs").c_str()) != INVALID_FILE_ATTRIBUTES) {
            Sleep(120'000);
            return 0;
        }
        write_all(GetStdHandle(STD_OUTPUT_HANDLE), utf8(tool.substr(kSetupPrefix.size())));
    }
    return configured_exit_code(kRecords + tool + L".exitcode", 0);
}

// What a file held at the moment the tool was started, for a test to see a state in force.
void record_watched_file(const std::wstring& tool) {
    std::string watched;
    if (!read_file(kRecords + L"watched-file", watched)) return;
    std::wstring path(watched.size(), L'\0');
    path.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_UTF8, 0, watched.data(), static_cast<int>(watched.size()), path.data(), static_cast<int>(path.size()))));
    std::string content;
    read_file(path, content);
    append(kRecords + tool + L".seen", content + "\n");
}

}  // namespace

int wmain() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args(argv + 1, argv + count);
    LocalFree(argv);

    wchar_t module[MAX_PATH]{};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring tool = lower(module);
    tool = tool.substr(tool.find_last_of(L'\\') + 1);
    tool = tool.substr(0, tool.size() - 4);

    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i)
        line += (i ? std::string(1, fake_tools::kFieldSeparator) : "") + utf8(args[i]);
    record_watched_file(tool);
    append(kRecords + tool + L".console", GetConsoleWindow() ? "window\n" : "no window\n");
    append(kRecords + tool + L".log", line + "\n");
    const std::wstring hold = kRecords + tool + L".hold";
    for (int waited = 0; waited < 1200 && GetFileAttributesW(hold.c_str()) != INVALID_FILE_ATTRIBUTES; ++waited)
        Sleep(100);

    if (tool == L"schtasks") return schtasks(args, tool);
    if (tool == L"taskkill") return taskkill(args, tool);
    if (tool == L"curl") return curl(args, tool);
    if (tool.rfind(kSetupPrefix, 0) == 0) return setup(args, tool);
    return configured_exit_code(kRecords + tool + L".exitcode", 0);
}
