// Replaces a system function for the code linked into this test executable, to make a call fail
// that Wine never fails, or to see what the code asked of it. Both ways the code reaches a system
// function are covered: the import slot of this executable, and GetProcAddress for a function
// that is looked up at run time (system_function in base/win/system_library_win.h).
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace test_hooks {

// One slot of this executable's import table, pointed elsewhere until restored.
class ImportSlot {
public:
    ImportSlot() = default;
    ImportSlot(const char* function, void* replacement) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name; ++dll) {
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                const auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::string_view(reinterpret_cast<const char*>(by_name->Name)) != function) continue;
                slot_ = reinterpret_cast<void**>(&slots->u1.Function);
                original_ = exchange(replacement);
                return;
            }
        }
    }
    ImportSlot& operator=(ImportSlot&& other) noexcept {
        std::swap(slot_, other.slot_);
        std::swap(original_, other.original_);
        return *this;
    }
    bool found() const { return slot_ != nullptr; }
    void* original() const { return original_; }
    void restore() {
        if (slot_) exchange(original_);
        slot_ = nullptr;
    }

private:
    void* exchange(void* value) {
        DWORD protection = 0;
        VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
        void* previous = *slot_;
        *slot_ = value;
        VirtualProtect(slot_, sizeof(void*), protection, &protection);
        return previous;
    }

    void** slot_ = nullptr;
    void* original_ = nullptr;
};

class SystemCallHook {
public:
    SystemCallHook(const char* function, void* replacement) : function_(function) {
        real_get_proc_address();  // before its slot is replaced
        if (looked_up().empty())
            get_proc_address_slot_ = ImportSlot("GetProcAddress", reinterpret_cast<void*>(&hooked_get_proc_address));
        looked_up()[function_] = replacement;
        import_slot_ = ImportSlot(function, replacement);
    }
    SystemCallHook(const SystemCallHook&) = delete;
    SystemCallHook& operator=(const SystemCallHook&) = delete;
    ~SystemCallHook() {
        import_slot_.restore();
        looked_up().erase(function_);
        if (looked_up().empty()) get_proc_address_slot_.restore();
    }

    // Whether this executable imports the function (else only a run-time look-up is replaced).
    bool imported() const { return import_slot_.found(); }

    // The imported function, for a replacement that records a call and passes it on.
    void* original() const { return import_slot_.original(); }

private:
    using GetProcAddressFunction = FARPROC WINAPI(HMODULE, LPCSTR);

    static std::map<std::string, void*>& looked_up() {
        static std::map<std::string, void*> replacements;
        return replacements;
    }

    // Taken from kernel32 itself, so it is right also while the import slot is replaced.
    static GetProcAddressFunction* real_get_proc_address() {
        static auto* real = reinterpret_cast<GetProcAddressFunction*>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProcAddress")));
        return real;
    }

    static FARPROC WINAPI hooked_get_proc_address(HMODULE module, LPCSTR name) {
        // A name whose high bits are zero is an ordinal.
        if (reinterpret_cast<ULONG_PTR>(name) >> 16) {
            const auto found = looked_up().find(name);
            if (found != looked_up().end()) return reinterpret_cast<FARPROC>(found->second);
        }
        return real_get_proc_address()(module, name);
    }

    std::string function_;
    ImportSlot import_slot_;
    inline static ImportSlot get_proc_address_slot_;
};

}  // namespace test_hooks
