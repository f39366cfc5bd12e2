#include "install/shortcut_win.h"

#include <objbase.h>
#include <oleauto.h>
#include <propsys.h>
#include <shlobj.h>
#include <windows.h>

#include "base/paths.h"
#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "product/product.h"
#include "shared/locations_win.h"

namespace quillon {
namespace {

constexpr std::string_view kDescription = "Use this PC from your iPhone, iPad or Android device";
constexpr const wchar_t* kAppUserModelId = L"com.marrowby.quillon.host";
// PKEY_AppUserModel_ID, defined here so nothing has to come from propsys.dll.
constexpr PROPERTYKEY kAppUserModelIdKey = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// With the description the failing call left in the COM error information, when it left one.
SetupError failure(HRESULT hr) {
    return hresult_error(static_cast<std::uint32_t>(hr), com_error_description());
}

// A call that claims success but hands back no interface is a failure all the same.
HRESULT checked(HRESULT hr, const void* obtained) {
    return SUCCEEDED(hr) && !obtained ? E_NOINTERFACE : hr;
}

}  // namespace

std::string start_menu_shortcut_path() {
    return join_path(start_menu_programs_dir(), kShortcutName);
}

Result<PreparedShortcut> prepare_start_menu_shortcut(std::string_view host_path) {
    // An apartment set up earlier on this thread is fine; COM stays initialised for the process.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // Stale error information from an earlier call must not describe a later failure.
    SetErrorInfo(0, nullptr);
    ComPtr<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void());
    if (FAILED(hr = checked(hr, link.get()))) return failure(hr);

    SetErrorInfo(0, nullptr);
    if (FAILED(hr = link->SetPath(to_wide(host_path).c_str()))) return failure(hr);
    SetErrorInfo(0, nullptr);
    if (FAILED(hr = link->SetWorkingDirectory(to_wide(parent_path(host_path)).c_str()))) return failure(hr);
    SetErrorInfo(0, nullptr);
    if (FAILED(hr = link->SetDescription(to_wide(kDescription).c_str()))) return failure(hr);

    SetErrorInfo(0, nullptr);
    ComPtr<IPropertyStore> properties;
    hr = link->QueryInterface(IID_IPropertyStore, properties.put_void());
    if (FAILED(hr = checked(hr, properties.get()))) return failure(hr);
    {
        PropVariant id;
        id.get()->vt = VT_BSTR;
        id.get()->bstrVal = SysAllocString(kAppUserModelId);
        if (!id.get()->bstrVal) return failure(E_OUTOFMEMORY);
        SetErrorInfo(0, nullptr);
        hr = properties->SetValue(kAppUserModelIdKey, *id.get());
        id.reset();
        if (FAILED(hr)) return failure(hr);
    }
    SetErrorInfo(0, nullptr);
    if (FAILED(hr = properties->Commit())) return failure(hr);
    return PreparedShortcut{std::move(link)};
}

Status save_start_menu_shortcut(const PreparedShortcut& shortcut, BackgroundFlush& flush) {
    SetErrorInfo(0, nullptr);
    ComPtr<IPersistFile> file;
    HRESULT hr = shortcut.link->QueryInterface(IID_IPersistFile, file.put_void());
    if (FAILED(hr = checked(hr, file.get()))) return failure(hr);
    const std::wstring path = to_wide(start_menu_shortcut_path());
    SetErrorInfo(0, nullptr);
    if (FAILED(hr = file->Save(path.c_str(), TRUE))) return failure(hr);
    // The link object writes and closes the file without flushing it; it is opened again for that.
    UniqueHandle saved(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!saved) return failure(HRESULT_FROM_WIN32(GetLastError()));
    flush.start(std::move(saved), std::string(kCouldNotAddToStartMenu));
    return success();
}

Status remove_start_menu_shortcut() {
    return delete_file(start_menu_shortcut_path());
}

}  // namespace quillon
