#include "install/uninstall_entry_win.h"

#include <windows.h>

#include <string>

#include "base/command_line.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "product/product.h"

namespace quillon {
namespace {

const std::string kUninstallArguments[] = {"--uninstall"};
const std::string kQuietUninstallArguments[] = {"--uninstall", "--quiet"};

LSTATUS set_string(HKEY key, const wchar_t* name, std::string_view text) {
    const std::wstring data = to_wide(text);
    // The terminating zero is part of the data the registry stores.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
}

LSTATUS set_dword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The registry's answer as a failure; its codes are Win32 codes.
Status registry_status(LSTATUS status) {
    if (status == ERROR_SUCCESS) return success();
    return win32_error(static_cast<std::uint32_t>(status));
}

}  // namespace

Status write_uninstall_entry(std::string_view host_path, std::string_view install_directory,
                             std::string_view setup_copy_path, std::uint64_t unpacked_size, BackgroundFlush& flush) {
    RegistryKey key;
    if (const Status opened =
            registry_status(RegCreateKeyExW(HKEY_LOCAL_MACHINE, to_wide(kUninstallKeyPath).c_str(), 0, nullptr,
                                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.put(), nullptr));
        !opened)
        return opened;

    // Values are overwritten in place, in a fixed order; a value that fails does not stop the rest.
    const LSTATUS written[] = {
        set_string(key.get(), L"DisplayName", kProductName),
        set_string(key.get(), L"DisplayVersion", kVersion),
        set_string(key.get(), L"Publisher", "Marrowby LLC"),
        set_string(key.get(), L"URLInfoAbout", "https://" + std::string(kDownloadHost) + "/"),
        set_string(key.get(), L"DisplayIcon", host_path),
        set_string(key.get(), L"InstallLocation", install_directory),
        set_string(key.get(), L"UninstallString", build_command_line(setup_copy_path, kUninstallArguments)),
        set_string(key.get(), L"QuietUninstallString", build_command_line(setup_copy_path, kQuietUninstallArguments)),
        set_dword(key.get(), L"EstimatedSize", static_cast<DWORD>(unpacked_size >> 10)),
        set_dword(key.get(), L"NoModify", 1),
        set_dword(key.get(), L"NoRepair", 1),
        set_dword(key.get(), L"Build", kBuildNumber),
    };
    // The registry writes its hives lazily; the entry must be on the disk before the setup copy
    // that it names says the install is done.
    flush.start(std::move(key));
    for (const LSTATUS status : written)
        if (status != ERROR_SUCCESS) return registry_status(status);
    return success();
}

Status remove_uninstall_entry() {
    return registry_status(RegDeleteTreeW(HKEY_LOCAL_MACHINE, to_wide(kUninstallKeyPath).c_str()));
}

}  // namespace quillon
