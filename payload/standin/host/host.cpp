// STAND-IN for Quillon Host: not the real host application, only a small program of ours that
// does what the setup program relies on from the host, so that the payload, the install, the
// updater and the uninstall can be tested without the real host. See payload/README.md.
//
// Command line:
//   (none) or --background          run until killed
//   --connect HOST:PORT             also hold one TCP connection to HOST:PORT, like a paired device
//   --request-install-now           create the "install-now" marker in the state directory, exit
//   --choose-manual-updates         create the "manual-updates" marker, exit
//   --choose-automatic-updates      delete the "manual-updates" marker, exit
//   --print-status                  copy the updater's status.json to standard output, exit
//
// A host that stays running without --connect connects to the address written in kDevicePath,
// if that file exists: a paired device that comes back whenever the host starts. It also keeps a
// settings file in the user's own profile, as the real host keeps its paired devices there.
//
// Every run that stays running appends one line to kLogPath, which lies outside the product's
// folders so that it outlives an uninstall.
// winsock2.h must come before windows.h, and shellapi.h after it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../webview2loader/loader.h"

namespace {

constexpr wchar_t kLogPath[] = L"C:\\ProgramData\\Quillon Host Standin\\host.log";
constexpr wchar_t kDevicePath[] = L"C:\\ProgramData\\Quillon Host Standin\\device.txt";
constexpr char kGreeting[] = "hello from the Quillon Host stand-in\n";

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// The value of an environment variable; empty when unset.
std::wstring environment(const wchar_t* name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return {};
    std::wstring value(needed, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), needed));
    return value;
}

std::wstring first_set(std::initializer_list<const wchar_t*> names, const wchar_t* fallback) {
    for (const wchar_t* name : names) {
        if (std::wstring value = environment(name); !value.empty()) return value;
    }
    return fallback;
}

// The setup program's joining rule: no separator after an empty base, a separator or a bare drive.
std::wstring join(std::wstring base, std::wstring_view name) {
    const bool bare_drive = base.size() == 2 && base[1] == L':';
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/' && !bare_drive) base += L'\\';
    return base += name;
}

// The same places the setup program uses, found by the same environment variables.
std::wstring state_dir() {
    return join(first_set({L"ProgramData"}, L"C:\\ProgramData"), L"Quillon Host");
}
std::wstring update_dir() {
    const std::wstring program_files = first_set({L"ProgramW6432", L"ProgramFiles"}, L"C:\\Program Files");
    return join(join(program_files, L"Quillon Host"), L"Update");
}

bool create_directories(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    const std::size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut < 3) return false;
    return create_directories(path.substr(0, cut)) &&
           (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

std::wstring parent_of(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

void append_log(const std::string& line) {
    create_directories(parent_of(kLogPath));
    // Several stand-in hosts may run at once; each appends whole lines.
    HANDLE file = CreateFileW(kLogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// "started ARGS | directory D | session S | user U | pid P": what a test needs to tell how and
// where the host was started.
std::string started_line(const std::vector<std::wstring>& args) {
    std::string line = "started";
    for (const std::wstring& arg : args) {
        line += ' ';
        line += utf8(arg);
    }

    wchar_t directory[MAX_PATH + 1] = {};
    const DWORD directory_length = GetCurrentDirectoryW(MAX_PATH + 1, directory);
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    wchar_t user[256 + 1] = {};
    DWORD user_length = 256 + 1;
    if (!GetUserNameW(user, &user_length)) user[0] = L'\0';

    line += " | directory " + utf8(std::wstring_view(directory, directory_length <= MAX_PATH ? directory_length : 0));
    line += " | session " + std::to_string(session);
    line += " | user " + utf8(user);
    line += " | pid " + std::to_string(GetCurrentProcessId());
    return line;
}

int create_marker(const wchar_t* name) {
    const std::wstring directory = state_dir();
    create_directories(directory);
    HANDLE file = CreateFileW(join(directory, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(file);
    return 0;
}

int delete_marker(const wchar_t* name) {
    const bool gone = DeleteFileW(join(state_dir(), name).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    return gone ? 0 : 1;
}

// Standard output: inherited handles when the starter gave some, else the starter's console.
HANDLE standard_output() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE) return out;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return nullptr;
    out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return out == INVALID_HANDLE_VALUE ? nullptr : out;
}

int print_status() {
    HANDLE file = CreateFileW(join(update_dir(), L"status.json").c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    HANDLE out = standard_output();
    DWORD written = 0;
    return out && WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ? 0 : 1;
}

// Connects to "HOST:PORT" ("[::1]:PORT" for IPv6), retrying until the peer listens, sends a
// greeting and keeps the socket open for the life of the process. The greeting matters: Windows
// may name the owning process of a connection only once it has carried data.
void hold_connection(const std::string& address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return;
    std::string host = address.substr(0, colon);
    const std::string port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
    for (;;) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) {
            for (addrinfo* a = found; a; a = a->ai_next) {
                SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
                if (s == INVALID_SOCKET) continue;
                if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
                    freeaddrinfo(found);
                    send(s, kGreeting, sizeof kGreeting - 1, 0);
                    append_log("connected " + address);
                    for (;;)
                        std::this_thread::sleep_for(std::chrono::hours(1));
                }
                closesocket(s);
            }
            freeaddrinfo(found);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

std::string read_small_file(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    std::string text(buffer, got);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

void keep_user_settings() {
    const std::wstring folder = join(first_set({L"LOCALAPPDATA"}, L"C:\\"), L"Quillon Host");
    create_directories(folder);
    const std::wstring path = join(folder, L"settings.txt");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const char text[] = "paired devices and settings of the user\n";
    DWORD written = 0;
    WriteFile(file, text, sizeof text - 1, &written, nullptr);
    CloseHandle(file);
}

[[noreturn]] void run_until_killed(const std::vector<std::wstring>& args) {
    append_log(started_line(args));
    keep_user_settings();
    std::vector<std::thread> connections;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == L"--connect") connections.emplace_back(hold_connection, utf8(args[i + 1]));
    }
    if (connections.empty()) {
        if (std::string device = read_small_file(kDevicePath); !device.empty())
            connections.emplace_back(hold_connection, device);
    }
    // The real host ends only when it is killed (the setup program stops it by force).
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The real host cannot run without its loader DLL; neither can this one.
    if (quillon_standin_loader_version() != kStandinLoaderVersion) return 3;

    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args(argv + (count > 0 ? 1 : 0), argv + count);
    LocalFree(argv);

    if (args.size() == 1) {
        if (args[0] == L"--request-install-now") return create_marker(L"install-now");
        if (args[0] == L"--choose-manual-updates") return create_marker(L"manual-updates");
        if (args[0] == L"--choose-automatic-updates") return delete_marker(L"manual-updates");
        if (args[0] == L"--print-status") return print_status();
    }
    run_until_killed(args);
}
