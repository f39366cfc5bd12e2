// Looking for the WebView2 runtime in the registry, and fetching its bootstrapper through the
// recording curl of the throwaway prefix: unsigned, or a stand-in signed at build time with test
// certificates under a root that the test puts into the prefix's root store.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "bootstrapper_signing.h"
#include "harness.h"
#include "install/webview2_win.h"
#include "shared/locations_win.h"
#include "system_call_hook.h"
#include "test_files.h"
#include "tool_records.h"

using namespace quillon;
using fake_tools::tool_calls;

namespace {

const std::wstring kClientKey = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct Place {
    HKEY root;
    std::wstring key;
};

const Place kPlaces[] = {
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + kClientKey},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + kClientKey},
    {HKEY_CURRENT_USER, L"Software\\" + kClientKey},
};

void set_version(const Place& place, std::optional<std::wstring> version) {
    if (!version) {
        RegDeleteKeyValueW(place.root, place.key.c_str(), L"pv");
        return;
    }
    ASSERT_EQ(RegSetKeyValueW(place.root, place.key.c_str(), L"pv", REG_SZ, version->c_str(),
                              static_cast<DWORD>((version->size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

const std::string kBootstrapperUrl = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

std::string bootstrapper_path() {
    return join_path(update_dir(), "MicrosoftEdgeWebview2Setup.exe");
}

}  // namespace

TEST(WebView2, ThePresenceCheckReadsThePlacesInOrderAndSkipsWhatDoesNotCount) {
    const std::wstring too_long(64, L'9');  // 130 bytes with its terminator: more than the buffer
    const std::wstring longest(63, L'9');   // exactly 128 bytes: fits
    struct Case {
        const char* what;
        std::optional<std::wstring> at[3];
        bool present;
    };
    const Case cases[] = {
        {"nothing anywhere", {std::nullopt, std::nullopt, std::nullopt}, false},
        {"a version in the 32-bit branch", {L"120.0.2210.91", std::nullopt, std::nullopt}, true},
        {"a version in the 64-bit branch", {std::nullopt, L"120.0.2210.91", std::nullopt}, true},
        {"a version for the user", {std::nullopt, std::nullopt, L"120.0.2210.91"}, true},
        {"the zero version first, a real one last", {L"0.0.0.0", std::nullopt, L"121.0.1.0"}, true},
        {"the zero version everywhere", {L"0.0.0.0", L"0.0.0.0", L"0.0.0.0"}, false},
        {"empty values", {L"", L"", L""}, false},
        {"a value too long for the buffer", {too_long, std::nullopt, std::nullopt}, false},
        {"too long first, a real one next", {too_long, L"1.0", std::nullopt}, true},
        {"the longest value that fits", {longest, std::nullopt, std::nullopt}, true},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i)
            set_version(kPlaces[i], c.at[i]);
        EXPECT_EQ(webview2_present(), c.present) << c.what;
    }
}

TEST(WebView2, AVersionValueOfAnotherTypeDoesNotCount) {
    const DWORD number = 1;
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPlaces[1].key.c_str(), L"pv", REG_DWORD, &number, sizeof number),
              ERROR_SUCCESS);
    EXPECT_FALSE(webview2_present());
}

TEST(WebView2, AFailedBootstrapperDownloadRunsNothing) {
    // Nothing is served: the fake curl answers like a 404 with --fail.
    EXPECT_FALSE(install_webview2());
    EXPECT_EQ(tool_calls("curl"),
              (std::vector<std::vector<std::string>>{
                  {"-q", "--silent", "--fail", "--location", "--proto", "=https,http", "--proto-redir", "=https",
                   "--max-redirs", "5", "--max-time", "120", "--output", bootstrapper_path(), kBootstrapperUrl}}));
    // The download goes to the update folder, which only administrators can write.
    EXPECT_EQ(bootstrapper_path(), "C:\\Program Files\\Quillon Host\\Update\\MicrosoftEdgeWebview2Setup.exe");
    EXPECT_TRUE(tool_calls("microsoftedgewebview2setup").empty());
}

TEST(WebView2, AnUnsignedBootstrapperIsDeletedAndNeverRun) {
    // A real program that would leave a record if it ran: the fake tool under the bootstrapper's name.
    const std::string served = fake_tools::served_file(kBootstrapperUrl);
    (void)create_directories(served.substr(0, served.find_last_of('\\')));
    ASSERT_TRUE(CopyFileW(to_wide(system_tool_path("curl.exe")).c_str(), to_wide(served).c_str(), FALSE));
    // A refused download counts as a failed one: the runtime is not even looked for again.
    set_version(kPlaces[1], L"120.0.2210.91");
    EXPECT_FALSE(install_webview2());
    EXPECT_EQ(tool_calls("curl").size(), 1u);
    EXPECT_FALSE(path_exists(bootstrapper_path()));
    EXPECT_TRUE(tool_calls("microsoftedgewebview2setup").empty());
}

// The stand-in bootstrapper, signed at build time, and the root it was signed under.
namespace {

using bootstrapper_signing::signed_standin;
using bootstrapper_signing::trust_test_root;

// The one decision that no test certificate can pass for real, whether the chain ends in
// Microsoft's own root, made here as "ends in the test root" instead.
int root_checks = 0;
bool ends_in_test_root(PCCERT_CHAIN_CONTEXT chain) {
    ++root_checks;
    return bootstrapper_signing::chain_ends_in_test_root(chain);
}

// The fake curl serves the stand-in as the bootstrapper; `altered` changes one byte of the DOS
// stub's text, which the signature covers but the program never reads.
void serve_bootstrapper(std::string_view standin, bool altered = false) {
    const std::string served = fake_tools::served_file(kBootstrapperUrl);
    (void)create_directories(served.substr(0, served.find_last_of('\\')));
    ASSERT_TRUE(CopyFileW(to_wide(signed_standin(standin)).c_str(), to_wide(served).c_str(), FALSE));
    if (!altered) return;
    auto bytes = read_whole_file(served);
    ASSERT_TRUE(bytes && bytes->size() > 0x60);
    const std::string_view stub(reinterpret_cast<const char*>(bytes->data()) + 0x4e, 4);
    ASSERT_EQ(stub, "This");
    (*bytes)[0x4e] = 't';
    ASSERT_TRUE(write_whole_file(served, *bytes));
}

const std::string kBootstrapperRecord = "microsoftedgewebview2setup";

}  // namespace

TEST(WebView2, ABootstrapperFromTheExpectedSignerRunsSilentlyIsDeletedAndTheRegistryDecides) {
    trust_test_root();
    struct Case {
        const char* what;
        bool bootstrapper_fails;
        bool installed;
    };
    const Case cases[] = {
        {"the bootstrapper registers the runtime", false, true},
        {"the bootstrapper registers nothing", true, false},
    };
    for (const Case& c : cases) {
        set_version(kPlaces[0], std::nullopt);
        fake_tools::clear_tool_calls(kBootstrapperRecord);
        if (c.bootstrapper_fails)
            e2e::write_file(std::string(fake_tools::kRecordsDir) + kBootstrapperRecord + ".fails", "");
        serve_bootstrapper("expected-signer.exe");
        ASSERT_FALSE(webview2_present()) << c.what;
        root_checks = 0;

        EXPECT_EQ(install_webview2_checking_root(ends_in_test_root), c.installed) << c.what;
        EXPECT_EQ(root_checks, 1) << c.what;
        EXPECT_EQ(tool_calls(kBootstrapperRecord), (std::vector<std::vector<std::string>>{{"/silent", "/install"}}))
            << c.what;
        EXPECT_FALSE(path_exists(bootstrapper_path())) << c.what;
        EXPECT_EQ(webview2_present(), c.installed) << c.what;
    }
}

TEST(WebView2, ABootstrapperNotSignedByTheExpectedSignerUnderTheExpectedRootIsDeletedAndNeverRun) {
    trust_test_root();
    struct Case {
        const char* what;
        const char* standin;
        bool altered;
        bool shipped_root_check;
    };
    const Case cases[] = {
        {"signed by another publisher under the trusted root", "other-signer.exe", false, false},
        {"signed by the expected signer, then changed", "expected-signer.exe", true, false},
        // Trusted by the machine, but not Microsoft's own root: the shipped program's check refuses it.
        {"signed by the expected signer under a trusted root that is not Microsoft's", "expected-signer.exe", false,
         true},
    };
    for (const Case& c : cases) {
        set_version(kPlaces[0], std::nullopt);
        fake_tools::clear_tool_calls(kBootstrapperRecord);
        serve_bootstrapper(c.standin, c.altered);
        const bool installed =
            c.shipped_root_check ? install_webview2() : install_webview2_checking_root(ends_in_test_root);
        EXPECT_FALSE(installed) << c.what;
        EXPECT_TRUE(tool_calls(kBootstrapperRecord).empty()) << c.what;
        EXPECT_FALSE(path_exists(bootstrapper_path())) << c.what;
        // Had it run, the stand-in would have registered the runtime.
        EXPECT_FALSE(webview2_present()) << c.what;
    }
}

TEST(WebView2, ABootstrapperUnderARootTheMachineDoesNotTrustIsDeletedAndNeverRun) {
    // The expected signer and the root the check expects, but the root is not in the machine's store.
    serve_bootstrapper("expected-signer.exe");
    EXPECT_FALSE(install_webview2_checking_root(ends_in_test_root));
    EXPECT_TRUE(tool_calls(kBootstrapperRecord).empty());
    EXPECT_FALSE(path_exists(bootstrapper_path()));
    EXPECT_FALSE(webview2_present());
}

// Microsoft's documentation of the Microsoft-root policy: its product roots pass with no flags;
// "Microsoft Root Certificate Authority 2011", under which its code-signing CAs sign downloadable
// programs such as the bootstrapper, passes only with the application-root flag. Wine knows no
// Microsoft root, so the policy call is replaced by one that answers as Windows does for a chain
// ending in the root of each case, and records the flags it was asked with.
namespace {

enum class MicrosoftRoot { product, application, none };
MicrosoftRoot chain_root = MicrosoftRoot::none;
std::vector<DWORD> policy_flags;

BOOL WINAPI documented_microsoft_root_policy(LPCSTR policy, PCCERT_CHAIN_CONTEXT, PCERT_CHAIN_POLICY_PARA para,
                                             PCERT_CHAIN_POLICY_STATUS status) {
    EXPECT_EQ(policy, CERT_CHAIN_POLICY_MICROSOFT_ROOT);
    const DWORD flags = para ? para->dwFlags : 0;
    policy_flags.push_back(flags);
    const bool passes = chain_root == MicrosoftRoot::product ||
                        (chain_root == MicrosoftRoot::application &&
                         (flags & MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG));
    status->dwError = passes ? 0 : static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
    return TRUE;
}

}  // namespace

TEST(WebView2, ABootstrapperUnderMicrosoftsApplicationRootRunsAndOneUnderNoMicrosoftRootNever) {
    trust_test_root();
    test_hooks::SystemCallHook hook("CertVerifyCertificateChainPolicy",
                                    reinterpret_cast<void*>(&documented_microsoft_root_policy));
    const DWORD application = MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG;
    struct Case {
        const char* what;
        MicrosoftRoot root;
        bool runs;
        std::vector<DWORD> flags;  // never the test-root flag
    };
    const Case cases[] = {
        {"a product root passes as it is", MicrosoftRoot::product, true, {0}},
        {"the application root passes with its flag", MicrosoftRoot::application, true, {0, application}},
        {"no Microsoft root passes neither way", MicrosoftRoot::none, false, {0, application}},
    };
    for (const Case& c : cases) {
        set_version(kPlaces[0], std::nullopt);
        fake_tools::clear_tool_calls(kBootstrapperRecord);
        serve_bootstrapper("expected-signer.exe");
        chain_root = c.root;
        policy_flags.clear();

        EXPECT_EQ(install_webview2(), c.runs) << c.what;

        EXPECT_EQ(policy_flags, c.flags) << c.what;
        EXPECT_EQ(tool_calls(kBootstrapperRecord).size(), c.runs ? 1u : 0u) << c.what;
        EXPECT_FALSE(path_exists(bootstrapper_path())) << c.what;
    }
}
