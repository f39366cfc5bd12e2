#include "install/uninstall_entry_win.h"

#include <windows.h>

#include "product/product.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"

namespace quillon {
namespace {

void set_string(HKEY key, const wchar_t* name, std::string_view text) {
    const std::wstring data = to_wide(text);
    // The terminating zero is part of the data the registry stores.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
}

void set_dword(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

void write_uninstall_entry(std::string_view host_path, std::string_view install_directory,
                           std::string_view setup_copy_path, std::uint64_t unpacked_size, BackgroundFlush& flush) {
    RegistryKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, to_wide(kUninstallKeyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;

    std::string quoted_setup = "\"";
    quoted_setup.append(setup_copy_path).push_back('"');
    // Values are overwritten in place, in a fixed order; a value that fails does not stop the rest.
    set_string(key.get(), L"DisplayName", kProductName);
    set_string(key.get(), L"DisplayVersion", kVersion);
    set_string(key.get(), L"Publisher", "Marrowby LLC");
    set_string(key.get(), L"URLInfoAbout", "https://" + std::string(kDownloadHost) + "/");
    set_string(key.get(), L"DisplayIcon", host_path);
    set_string(key.get(), L"InstallLocation", install_directory);
    set_string(key.get(), L"UninstallString", quoted_setup + " --uninstall");
    set_string(key.get(), L"QuietUninstallString", quoted_setup + " --uninstall --quiet");
    set_dword(key.get(), L"EstimatedSize", static_cast<DWORD>(unpacked_size >> 10));
    set_dword(key.get(), L"NoModify", 1);
    set_dword(key.get(), L"NoRepair", 1);
    set_dword(key.get(), L"Build", kBuildNumber);
    // The registry writes its hives lazily; the entry must be on the disk before the setup copy
    // that it names says the install is done.
    flush.start(std::move(key));
}

void remove_uninstall_entry() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, to_wide(kUninstallKeyPath).c_str());
}

}  // namespace quillon
