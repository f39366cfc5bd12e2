#include "install/webview2_win.h"

#include <windows.h>
// After windows.h, which they need.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <optional>
#include <span>
#include <string>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "base/win/system_library_win.h"
#include "install/explorer_win.h"
#include "install/webview2.h"
#include "shared/curl_win.h"
#include "shared/locations_win.h"
#include "shared/message_box_win.h"
#include "shared/system_tools_win.h"
#include "shared/update_log.h"

namespace quillon {

namespace {

constexpr std::string_view kWebView2BootstrapperUrl = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
constexpr std::string_view kWebView2PageUrl = "https://developer.microsoft.com/microsoft-edge/webview2/";
// curl writes the bootstrapper to a file; its standard output stays empty.
constexpr std::size_t kNoOutputExpected = 64 * 1024;
constexpr std::string_view kBootstrapperFileName = "MicrosoftEdgeWebview2Setup.exe";
constexpr std::string_view kWebView2Notice =
    "Quillon Host is installed, but it needs one free part from Microsoft, WebView2, to show its windows, and it "
    "couldn't be downloaded. Your browser now opens Microsoft's download page: get the Evergreen Bootstrapper, run "
    "it, then open Quillon Host from the Start menu.";

constexpr std::wstring_view kRuntimeClientKey =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct RuntimePlace {
    HKEY root;
    std::wstring_view branch;
};

// Microsoft's updater registers the runtime in one of these, depending on how it was installed.
const RuntimePlace kRuntimePlaces[] = {
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\"},
    {HKEY_CURRENT_USER, L"Software\\"},
};

bool runtime_registered_at(const RuntimePlace& place) {
    const std::wstring key = std::wstring(place.branch) + std::wstring(kRuntimeClientKey);
    wchar_t buffer[64]{};
    DWORD size = sizeof buffer;
    if (RegGetValueW(place.root, key.c_str(), L"pv", RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return false;
    return webview2_version_counts(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), std::size(buffer)),
                                   size);
}

// A chain that ends in any trusted root is not enough for a program run with full rights: a
// root added to the machine's store could vouch for a certificate named like Microsoft's.
// Microsoft signs its downloadable programs under its application root, which the policy accepts
// only when asked to; its product roots pass without the flag. The test root never counts.
bool chains_to_microsoft_root(PCCERT_CHAIN_CONTEXT chain) {
    using VerifyPolicy = BOOL WINAPI(LPCSTR, PCCERT_CHAIN_CONTEXT, PCERT_CHAIN_POLICY_PARA, PCERT_CHAIN_POLICY_STATUS);
    auto* verify_policy = system_function<VerifyPolicy>(L"crypt32.dll", "CertVerifyCertificateChainPolicy");
    if (!verify_policy || !chain) return false;
    for (const DWORD flags : {DWORD{0}, DWORD{MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG}}) {
        CERT_CHAIN_POLICY_PARA para{};
        para.cbSize = sizeof para;
        para.dwFlags = flags;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        if (verify_policy(CERT_CHAIN_POLICY_MICROSOFT_ROOT, chain, &para, &status) && status.dwError == 0) return true;
    }
    return false;
}

// Not every WinVerifyTrust refuses a signature whose chain ends in a root the machine does not
// trust; Windows' does, so on Windows this repeats its own decision.
bool chain_reaches_trusted_root(PCCERT_CHAIN_CONTEXT chain) {
    constexpr DWORD kUntrusted =
        CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    return chain && (chain->TrustStatus.dwErrorStatus & kUntrusted) == 0;
}

// The subject name of the certificate that signed the file, when its Authenticode signature
// holds up to a trusted root and that root passes `ends_in_expected_root`; nothing otherwise.
std::optional<std::string> verified_signer(const std::string& path, HANDLE file_handle,
                                           RootCheck ends_in_expected_root) {
    using VerifyTrust = LONG WINAPI(HWND, GUID*, void*);
    using ProviderData = CRYPT_PROVIDER_DATA* WINAPI(HANDLE);
    using ProviderSigner = CRYPT_PROVIDER_SGNR* WINAPI(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD);
    using NameString = DWORD WINAPI(PCCERT_CONTEXT, DWORD, DWORD, void*, wchar_t*, DWORD);
    auto* verify_trust = system_function<VerifyTrust>(L"wintrust.dll", "WinVerifyTrust");
    auto* provider_data = system_function<ProviderData>(L"wintrust.dll", "WTHelperProvDataFromStateData");
    auto* provider_signer = system_function<ProviderSigner>(L"wintrust.dll", "WTHelperGetProvSignerFromChain");
    auto* name_string = system_function<NameString>(L"crypt32.dll", "CertGetNameStringW");
    if (!verify_trust || !provider_data || !provider_signer || !name_string) return std::nullopt;

    const std::wstring wide_path = to_wide(path);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide_path.c_str();
    file.hFile = file_handle;
    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof trust;
    trust.dwUIChoice = WTD_UI_NONE;
    // The chain must reach a trusted root; a revocation check would make the result depend on
    // reaching Microsoft's revocation servers as well.
    trust.fdwRevocationChecks = WTD_REVOKE_NONE;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const HWND no_window = static_cast<HWND>(INVALID_HANDLE_VALUE);
    const LONG status = verify_trust(no_window, &action, &trust);

    std::optional<std::string> signer;
    if (status == ERROR_SUCCESS) {
        CRYPT_PROVIDER_DATA* data = provider_data(trust.hWVTStateData);
        CRYPT_PROVIDER_SGNR* first = data ? provider_signer(data, 0, FALSE, 0) : nullptr;
        if (first && first->csCertChain > 0 && first->pasCertChain && first->pasCertChain[0].pCert &&
            chain_reaches_trusted_root(first->pChainContext) && ends_in_expected_root(first->pChainContext)) {
            wchar_t name[256]{};
            const DWORD length =
                name_string(first->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
            if (length > 1) signer = from_wide(std::wstring_view(name, length - 1));
        }
    }
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    verify_trust(no_window, &action, &trust);
    return signer;
}

}  // namespace

bool webview2_present() {
    for (const RuntimePlace& place : kRuntimePlaces)
        if (runtime_registered_at(place)) return true;
    return false;
}

bool install_webview2() {
    return install_webview2_checking_root(chains_to_microsoft_root);
}

bool install_webview2_checking_root(RootCheck ends_in_expected_root) {
    // The bootstrapper runs with full rights, so it is fetched into a folder that only
    // administrators and the system can write, never into a temporary folder.
    const std::string folder = update_dir();
    (void)create_directories(folder);
    const std::string bootstrapper = join_path(folder, kBootstrapperFileName);
    const std::string download[] = {"--max-time", "120", "--output", bootstrapper,
                                    std::string(kWebView2BootstrapperUrl)};
    // Any failure of the download ends in the notice, whatever its reason.
    if (!run_curl(download, kNoOutputExpected)) return false;

    {
        // Held from the signature check until it has run, so that the program that runs is the
        // one whose signature was checked; it is only read and run, never renamed.
        Result<UniqueHandle> held = open_held(bootstrapper, HeldAccess::read);
        const std::optional<std::string> signer =
            held ? verified_signer(bootstrapper, held->get(), ends_in_expected_root) : std::optional<std::string>();
        if (!signer || !is_bootstrapper_signer(*signer)) {
            if (held) held->reset();
            (void)delete_file(bootstrapper);
            return false;
        }
        const std::string install[] = {"/silent", "/install"};
        // Its outcome is what the registry says afterwards, not its exit code.
        (void)run_program(bootstrapper, install);
    }
    (void)delete_file(bootstrapper);
    return webview2_present();
}

void show_webview2_notice() {
    show_message(kWebView2Notice, MessageKind::information);
    open_with_explorer(kWebView2PageUrl);
}

}  // namespace quillon
