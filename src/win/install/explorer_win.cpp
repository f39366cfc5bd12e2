/*
 * Opens a path or other argument with explorer.exe from the Windows directory, and does not wait
 * for Explorer.
 */
#include "win/install/explorer_win.h"

#include <windows.h>

#include <string>

#include "base/command_line.h"
#include "base/win/file_system_win.h"
#include "locations_win.h"
#include "base/win/handles_win.h"
#include "base/paths.h"

namespace quillon {

namespace {

std::string explorer_path() {
    return join_path(windows_dir(), "explorer.exe");
}

}  // namespace

void open_with_explorer(std::string_view argument) {
    // A full path under the Windows directory is used instead of a bare name, so no program search
    // takes place.
    const std::string program = explorer_path();
    const std::string args[] = {std::string(argument)};
    std::wstring command_line = to_wide(build_command_line(program, args));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // A failed start is not reported. After a successful start both handles close at once and
    // Explorer keeps running.
    if (!CreateProcessW(to_wide(program).c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return;
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
}

}  // namespace quillon
