/* The trivial "--print-build" peer, importing the same system DLLs as the setup program does
   (advapi32, ole32, oleaut32, shell32, user32): shows what loading them costs at start-up. */
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <stdio.h>

int main(int argc, char** argv) {
    (void)argv;
    fputs("4", stdout);
    /* Never true when run by the benchmark; makes the linker keep one import from each DLL. */
    if (argc > 100) {
        RegCloseKey(NULL);
        CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
        SysFreeString(NULL);
        ShellExecuteW(NULL, NULL, NULL, NULL, NULL, SW_SHOWNORMAL);
        MessageBoxW(NULL, L"", L"", MB_OK);
    }
    return 0;
}
