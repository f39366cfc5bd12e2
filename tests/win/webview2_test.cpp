// Looking for the WebView2 runtime in the registry, and fetching its bootstrapper through the
// recording curl of the throwaway prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "locations_win.h"
#include "tool_records.h"
#include "win/install/webview2_win.h"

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
    EXPECT_EQ(tool_calls("curl"), (std::vector<std::vector<std::string>>{
                                      {"-q", "--silent", "--fail", "--location", "--proto", "=https,http", "--max-time",
                                       "120", "--output", bootstrapper_path(), kBootstrapperUrl}}));
    // The download goes to the update folder, which only administrators can write.
    EXPECT_EQ(bootstrapper_path(), "C:\\Program Files\\Quillon Host\\Update\\MicrosoftEdgeWebview2Setup.exe");
    EXPECT_TRUE(tool_calls("microsoftedgewebview2setup").empty());
}

TEST(WebView2, AnUnsignedBootstrapperIsDeletedAndNeverRun) {
    // A real program that would leave a record if it ran: the fake tool under the bootstrapper's name.
    const std::string served = fake_tools::served_file(kBootstrapperUrl);
    create_directories(served.substr(0, served.find_last_of('\\')));
    ASSERT_TRUE(CopyFileW(to_wide(system_tool_path("curl.exe")).c_str(), to_wide(served).c_str(), FALSE));
    // A refused download counts as a failed one: the runtime is not even looked for again.
    set_version(kPlaces[1], L"120.0.2210.91");
    EXPECT_FALSE(install_webview2());
    EXPECT_EQ(tool_calls("curl").size(), 1u);
    EXPECT_FALSE(path_exists(bootstrapper_path()));
    EXPECT_TRUE(tool_calls("microsoftedgewebview2setup").empty());
}
