/*
 * Runs a program without a window and waits for it with no time limit, reporting its exit code.
 * run_system_tool looks the name up in System32 and counts only exit code 0 as success.
 */
#include "system_tools_win.h"

#include <windows.h>

#include "base/command_line.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "locations_win.h"

namespace quillon {

std::optional<unsigned long> run_hidden_and_wait(std::string_view program, std::span<const std::string> args) {
    std::wstring command_line = to_wide(build_command_line(program, args));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The program's path is passed separately from the command line, so Windows runs that file
    // instead of searching for the first token.
    if (!CreateProcessW(to_wide(program).c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info))
        return std::nullopt;
    // Both handles are owned from here on, so they close on every return.
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exit_code = 0;
    // A failed start and an unreadable exit code both give nothing, which never compares equal to
    // 0.
    if (!GetExitCodeProcess(process.get(), &exit_code)) return std::nullopt;
    return exit_code;
}

bool run_system_tool(std::string_view name, std::span<const std::string> args) {
    return run_hidden_and_wait(system_tool_path(name), args) == 0ul;
}

}  // namespace quillon
