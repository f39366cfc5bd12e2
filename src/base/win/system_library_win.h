// System DLLs outside the loader's known-DLL list are loaded from System32 only, at run time,
// so that a DLL planted beside the setup program (often in Downloads) never loads elevated.
#pragma once
#include <windows.h>

namespace quillon {

template <typename Function>
Function* system_function(const wchar_t* dll, const char* name) {
    HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace quillon
