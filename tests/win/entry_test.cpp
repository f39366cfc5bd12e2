// The rights check and the relaunch, in-process, with the token query and the elevation prompt
// replaced: under Wine every process is elevated and no process is LocalSystem, and "runas" starts
// a program like any other verb.
#include "entry/entry_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/win/file_system_win.h"
#include "shared/locations_win.h"
#include "system_call_hook.h"
#include "test_files.h"

using namespace quillon;
using test_hooks::SystemCallHook;

namespace {

// What the replaced GetTokenInformation reports; nothing means the query fails.
struct TokenStandIn {
    // Copied into TokenIsElevated; with no value, the TokenElevation query fails.
    std::optional<DWORD> elevated;
    // The well-known SID the token's user is built from; with no value, the TokenUser query fails.
    std::optional<WELL_KNOWN_SID_TYPE> user;
};

TokenStandIn token;
// Each information class asked for, in order, including queries that fail, so tests can check
// which questions were asked.
std::vector<TOKEN_INFORMATION_CLASS> token_queries;

BOOL WINAPI stand_in_token_information(HANDLE, TOKEN_INFORMATION_CLASS kind, void* buffer, DWORD size,
                                       DWORD* returned) {
    token_queries.push_back(kind);
    // A buffer smaller than TOKEN_ELEVATION falls through to the failure below.
    if (kind == TokenElevation && token.elevated && size >= sizeof(TOKEN_ELEVATION)) {
        static_cast<TOKEN_ELEVATION*>(buffer)->TokenIsElevated = *token.elevated;
        *returned = sizeof(TOKEN_ELEVATION);
        return TRUE;
    }
    // Strictly greater, so some room is left past the TOKEN_USER for the SID.
    if (kind == TokenUser && token.user && size > sizeof(TOKEN_USER)) {
        // The SID follows the TOKEN_USER in the caller's buffer, as the system lays it out.
        auto* user = static_cast<TOKEN_USER*>(buffer);
        void* sid = user + 1;
        // sid_size starts as the room that is left, and CreateWellKnownSid replaces it with the
        // SID's real size, which then goes into *returned.
        DWORD sid_size = size - sizeof(TOKEN_USER);
        if (CreateWellKnownSid(*token.user, nullptr, sid, &sid_size)) {
            user->User.Sid = sid;
            user->User.Attributes = 0;
            *returned = sizeof(TOKEN_USER) + sid_size;
            return TRUE;
        }
    }
    // Any other class, any missing value or a buffer too small ends here, like a query that fails.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Pointer arguments are recorded only as present or absent; strings are converted to UTF-8.
struct ShellCall {
    bool has_owner = false;
    std::string verb, file, parameters;
    bool has_directory = false;
    int show = 0;
};

std::vector<ShellCall> shell_calls;

std::string text_or_empty(const wchar_t* text) {
    return text ? from_wide(text) : std::string();
}

HINSTANCE WINAPI recording_shell_execute(HWND owner, const wchar_t* verb, const wchar_t* file,
                                         const wchar_t* parameters, const wchar_t* directory, int show) {
    shell_calls.push_back({owner != nullptr, text_or_empty(verb), text_or_empty(file), text_or_empty(parameters),
                           directory != nullptr, show});
    // ShellExecuteW signals success with a value above 32.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));  // success, as the prompt accepted
}

class RightsCheck : public testing::Test {
protected:
    // The globals outlive each test, so they are cleared before every test.
    void SetUp() override {
        token = {};
        token_queries.clear();
        shell_calls.clear();
        // If the import was not found, the real GetTokenInformation would answer and the cases
        // would test nothing.
        ASSERT_TRUE(token_hook_.imported());
    }

    // As a member it is built with the fixture, so the replacement is in place before SetUp runs.
    SystemCallHook token_hook_{"GetTokenInformation", reinterpret_cast<void*>(&stand_in_token_information)};
};

}  // namespace

TEST_F(RightsCheck, AnElevatedTokenOrTheLocalSystemAccountHasFullRights) {
    struct Case {
        const char* what;
        TokenStandIn token;
        bool full_rights;
    };
    const Case cases[] = {
        {"elevated", {1, std::nullopt}, true},
        {"LocalSystem, not reported elevated", {0, WinLocalSystemSid}, true},
        {"LocalSystem, elevation query failing", {std::nullopt, WinLocalSystemSid}, true},
        {"a service account that is not LocalSystem", {0, WinLocalServiceSid}, false},
        {"another well-known account", {0, WinBuiltinAdministratorsSid}, false},
        {"not elevated, user query failing", {0, std::nullopt}, false},
        {"both queries failing", {std::nullopt, std::nullopt}, false},
    };
    for (const Case& c : cases) {
        token = c.token;
        // Cleared for each case so the query order is compared for that case alone.
        token_queries.clear();
        EXPECT_EQ(has_full_rights(), c.full_rights) << c.what;
        // The account is asked about only when the token is not elevated.
        const auto expected_queries = c.token.elevated == 1u
                                          ? std::vector<TOKEN_INFORMATION_CLASS>{TokenElevation}
                                          : std::vector<TOKEN_INFORMATION_CLASS>{TokenElevation, TokenUser};
        // For example, "LocalSystem, elevation query failing" expects TokenElevation then
        // TokenUser, and still has full rights through the account check.
        EXPECT_EQ(token_queries, expected_queries) << c.what;
    }
}

TEST_F(RightsCheck, WithoutFullRightsTheSameProgramIsStartedThroughTheElevationPromptAndNothingElseHappens) {
    // Local to this test, so only the relaunch test replaces ShellExecuteW.
    SystemCallHook prompt("ShellExecuteW", reinterpret_cast<void*>(&recording_shell_execute));
    // Not elevated and not LocalSystem, so has_full_rights is false and run_setup must relaunch.
    token = {0, WinLocalServiceSid};
    struct Case {
        std::vector<std::string> args;
        std::string parameters;
    };
    // The arguments are expected to be joined with single spaces and no quoting, so "two words"
    // reaches the parameters unchanged, and no arguments give an empty string.
    const Case cases[] = {
        {{"--uninstall", "--quiet"}, "--uninstall --quiet"},
        {{"two words", "--update"}, "two words --update"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        shell_calls.clear();
        EXPECT_EQ(run_setup(c.args), 0) << c.parameters;
        ASSERT_EQ(shell_calls.size(), 1u) << c.parameters;
        const ShellCall& call = shell_calls[0];
        EXPECT_EQ(call.verb, "runas");
        // If the path is unknown, value_or supplies a string that cannot match, and the check
        // fails.
        EXPECT_EQ(call.file, running_executable_path().value_or("(unknown)"));
        EXPECT_EQ(call.parameters, c.parameters);
        // The relaunch passes no owner window and no working directory.
        EXPECT_FALSE(call.has_owner);
        EXPECT_FALSE(call.has_directory);
        EXPECT_EQ(call.show, SW_SHOWNORMAL);
    }
    // No mode ran: not even a log line.
    EXPECT_FALSE(path_exists(update_dir()));
}
