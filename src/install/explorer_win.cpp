#include "install/explorer_win.h"

#include <windows.h>

#include <string>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "base/win/process_win.h"
#include "shared/locations_win.h"

namespace quillon {

namespace {

std::string explorer_path() {
    return join_path(windows_dir(), "explorer.exe");
}

}  // namespace

void open_with_explorer(std::string_view argument) {
    const std::string program = explorer_path();
    const std::string args[] = {std::string(argument)};
    // Not waited for, and a failure to start is nobody's concern: the user can open it by hand.
    Launch launch(program, args);
    launch.flags = 0;
    (void)launch_process(launch);
}

}  // namespace quillon
