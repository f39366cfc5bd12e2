/*
 * Finds host processes by matching each entry of a Toolhelp process snapshot against the shared
 * name rule. It stops them with one forced taskkill by image name, followed by a fixed pause. It
 * starts the host as the console session's user, with that user's token, the user's environment
 * block when one can be made, and the interactive desktop. WTSQueryUserToken and
 * CreateEnvironmentBlock are looked up at run time, and start-up failures go to the update log.
 */
#include "host/host_process_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <string>

#include "base/paths.h"
#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "base/win/process_win.h"
#include "base/win/system_library_win.h"
#include "host/host_process.h"
#include "shared/system_tools_win.h"
#include "shared/update_log.h"
#include "shared/update_log_win.h"

namespace quillon {

namespace {

constexpr std::string_view kNobodySignedIn = "nobody is signed in at the PC; Quillon Host opens at their next sign-in";
constexpr std::string_view kCouldNotReopen = "couldn't reopen Quillon Host: ";
constexpr wchar_t kUserDesktop[] = L"winsta0\\default";
constexpr DWORD kPauseAfterStopMs = 700;

std::string image_name(const PROCESSENTRY32W& entry) {
    // The whole fixed array is passed, so a name is found only when a zero lies inside the field.
    return image_name_from_field(
        std::u16string_view(reinterpret_cast<const char16_t*>(entry.szExeFile), std::size(entry.szExeFile)));
}

}  // namespace

std::vector<std::uint32_t> find_host_processes() {
    std::vector<std::uint32_t> ids;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return ids;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set before the first call.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        if (is_host_image_name(image_name(entry))) ids.push_back(entry.th32ProcessID);
    return ids;
}

bool stop_host() {
    // When the snapshot finds no host, or cannot be taken, taskkill is not run and there is no
    // pause.
    if (find_host_processes().empty()) return false;
    // By image name, so a host that started after the snapshot is stopped too.
    const std::string args[] = {"/F", "/IM", std::string(kHostImageName)};
    // Its outcome does not count: the pause and the callers' own checks follow either way.
    (void)run_system_tool("taskkill.exe", args);
    Sleep(kPauseAfterStopMs);
    return true;
}

bool start_host_in_user_session(std::string_view exe_path, std::string_view argument) {
    const DWORD session = WTSGetActiveConsoleSessionId();
    // 0xFFFFFFFF is the value WTSGetActiveConsoleSessionId returns when no session is attached to
    // the console.
    if (session == 0xFFFFFFFF) return false;

    using QueryUserToken = BOOL WINAPI(ULONG, HANDLE*);
    auto* query_user_token = system_function<QueryUserToken>(L"wtsapi32.dll", "WTSQueryUserToken");
    UniqueHandle token;
    // A missing function and a failed token query are both logged with the same message.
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

    const std::string working_directory = parent_path(exe_path);
    Launch launch(exe_path, {});
    launch.verbatim_arguments = argument;
    launch.flags = 0;
    launch.working_directory = working_directory;
    // The launch holds the raw token and environment pointers, so both are released only after
    // launch_process has returned.
    launch.user_token = token.get();
    launch.environment = environment.get();
    launch.desktop = kUserDesktop;
    const Result<Launched> host = launch_process(launch);
    environment.reset();
    token.reset();
    if (!host) {
        // The Win32 error code is turned into an HRESULT so that hresult_text can describe it.
        append_update_log(std::string(kCouldNotReopen) + hresult_text(HRESULT_FROM_WIN32(host.error().code)));
        return false;
    }
    return true;
}

}  // namespace quillon
