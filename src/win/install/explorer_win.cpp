#include "win/install/explorer_win.h"

#include <windows.h>

#include <string>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "base/win/process_win.h"
#include "locations.h"

namespace quillon {

namespace {

std::string explorer_path() {
    wchar_t buffer[MAX_PATH + 1]{};
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    const std::string windows =
        length == 0 || length > MAX_PATH ? std::string("C:\\Windows") : from_wide(std::wstring_view(buffer, length));
    return join_path(windows, "explorer.exe");
}

}  // namespace

void open_with_explorer(std::string_view argument) {
    const std::string program = explorer_path();
    const std::string args[] = {std::string(argument)};
    // Not waited for, and a failure to start is nobody's concern: the user can open it by hand.
    Launch launch(program, args);
    launch.flags = 0;
    launch_process(launch);
}

}  // namespace quillon
