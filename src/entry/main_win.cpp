// Process entry of Quillon-Host-Setup.exe.
#include <windows.h>

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/win/file_system_win.h"
#include "entry/arguments.h"
#include "entry/entry_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Setup programs are run from download folders: never let a DLL planted there load. Where
    // the search cannot be restricted, going on would load whatever lies there with full rights.
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return 1;

    // Split here rather than by the shell library, which "--print-build" would otherwise load.
    return quillon::run_setup(quillon::split_command_line(quillon::from_wide(GetCommandLineW())));
}
