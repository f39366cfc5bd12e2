// Process entry of Quillon-Host-Setup.exe.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "entry_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Setup programs are run from download folders: never let a DLL planted there load. Where
    // the search cannot be restricted, going on would load whatever lies there with full rights.
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return 1;

    std::vector<std::string> args;
    int count = 0;
    quillon::LocalMemory<wchar_t**> argv(CommandLineToArgvW(GetCommandLineW(), &count));
    for (int i = 1; argv.get() && i < count; ++i) args.push_back(quillon::from_wide(argv.get()[i]));
    return quillon::run_setup(args);
}
