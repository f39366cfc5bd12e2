#include <windows.h>

#include "command_line.h"
#include "file_system_win.h"
#include "locations.h"
#include "system_tools.h"
#include "win/handles.h"

namespace quillon {

bool run_system_tool(std::string_view name, std::span<const std::string> args) {
    const std::string program = system_tool_path(name);
    std::wstring command_line = to_wide(build_command_line(program, args));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(to_wide(program).c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info))
        return false;
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exit_code = 1;
    return GetExitCodeProcess(process.get(), &exit_code) && exit_code == 0;
}

}  // namespace quillon
