/*
 * Finds, stops and restarts the Quillon Host process on Windows. find_host_processes walks a
 * Toolhelp process snapshot and matches image names. stop_host uses that list only as a gate
 * before forcing taskkill by image name and pausing. start_host_in_user_session takes the active
 * console user's token and launches the host on that user's interactive desktop, with their
 * environment when it can be built, and logs why whenever it cannot start the host.
 */
#include "win/host_process_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <string>

#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "win/host_process.h"
#include "base/win/system_library_win.h"
#include "system_tools_win.h"
#include "update_log.h"
#include "base/win/handles_win.h"
#include "base/paths.h"
#include "update_log_win.h"

namespace quillon {

namespace {

constexpr std::string_view kNobodySignedIn = "nobody is signed in at the PC; Quillon Host opens at their next sign-in";
constexpr std::string_view kCouldNotReopen = "couldn't reopen Quillon Host: ";
constexpr wchar_t kUserDesktop[] = L"winsta0\\default";
constexpr DWORD kPauseAfterStopMs = 700;

// Passes the whole fixed-size szExeFile array to image_name_from_field, not just the part up to
// its terminator.
std::string image_name(const PROCESSENTRY32W& entry) {
    return image_name_from_field(
        std::u16string_view(reinterpret_cast<const char16_t*>(entry.szExeFile), std::size(entry.szExeFile)));
}

}  // namespace

std::vector<std::uint32_t> find_host_processes() {
    std::vector<std::uint32_t> ids;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return ids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        if (is_host_image_name(image_name(entry))) ids.push_back(entry.th32ProcessID);
    return ids;
}

bool stop_host() {
    // Returns false when no host was seen, and install passes this result on as host_was_running.
    if (find_host_processes().empty()) return false;
    // By image name, so a host that started after the snapshot is stopped too.
    const std::string args[] = {"/F", "/IM", std::string(kHostImageName)};
    run_system_tool("taskkill.exe", args);
    // taskkill's result is not checked, so true means only that a host was seen and the kill was
    // attempted, followed by a 700 ms pause.
    Sleep(kPauseAfterStopMs);
    return true;
}

bool start_host_in_user_session(std::string_view exe_path, std::string_view argument) {
    const DWORD session = WTSGetActiveConsoleSessionId();
    // WTSGetActiveConsoleSessionId returns 0xFFFFFFFF when no session is attached to the physical
    // console.
    if (session == 0xFFFFFFFF) return false;

    using QueryUserToken = BOOL WINAPI(ULONG, HANDLE*);
    // WTSQueryUserToken is looked up at run time, and a missing function is logged like a PC where
    // nobody is signed in.
    auto* query_user_token = system_function<QueryUserToken>(L"wtsapi32.dll", "WTSQueryUserToken");
    UniqueHandle token;
    if (!query_user_token || !query_user_token(session, token.put())) {
        append_update_log(kNobodySignedIn);
        return false;
    }

    // Without the user's own environment the host still runs, with ours.
    EnvironmentBlock environment;
    using CreateBlock = BOOL WINAPI(void**, HANDLE, BOOL);
    auto* create_block = system_function<CreateBlock>(L"userenv.dll", "CreateEnvironmentBlock");
    void* block = nullptr;
    if (create_block && create_block(&block, token.get(), FALSE)) environment.reset(block);

    const std::wstring application = to_wide(exe_path);
    // The path is quoted so spaces in it don't split the command line; the argument follows
    // unquoted.
    std::wstring command_line = to_wide("\"" + std::string(exe_path) + "\" " + std::string(argument));
    const std::wstring working_directory = to_wide(parent_path(exe_path));
    std::wstring desktop = kUserDesktop;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop.data();
    PROCESS_INFORMATION info{};
    const BOOL created =
        CreateProcessAsUserW(token.get(), application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT, environment.get(), working_directory.c_str(), &startup, &info);
    // The error is read right after the call, before the resets below can change the thread's
    // last-error value.
    const DWORD error = created ? 0 : GetLastError();
    environment.reset();
    token.reset();
    if (!created) {
        append_update_log(std::string(kCouldNotReopen) + hresult_text(HRESULT_FROM_WIN32(error)));
        return false;
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);  // released first: destructors run in reverse order
    return true;
}

}  // namespace quillon
