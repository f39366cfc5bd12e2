// Process entry of Quillon-Host-Setup.exe.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/win/file_system_win.h"
#include "entry/entry_win.h"

// The C++ runtime's default end for an exception nobody catches prints its demangled type to
// standard error, which this program has not got; that demangler and the printf it needs are a
// fifth of the program. Errors here are values, so this only ends a program that is already lost.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Setup programs are run from download folders: never let a DLL planted there load. Where
    // the search cannot be restricted, going on would load whatever lies there with full rights.
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return 1;

    // Split here rather than by the shell library, which "--print-build" would otherwise load.
    return quillon::run_setup(quillon::split_command_line(quillon::from_wide(GetCommandLineW())));
}
