/*
 * Runs one setup process from its arguments. print-build answers at once, without any rights
 * check. Every other mode first needs an elevated or LocalSystem token; without one, the program
 * starts itself again through the elevation prompt and exits. With rights, update and uninstall
 * run directly, and both install modes call install, whose failure is logged, shown unless quiet,
 * and gives exit code 1.
 */
#include "entry/entry_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "base/command_line.h"
#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "entry/arguments.h"
#include "install/install_win.h"
#include "install/uninstall_win.h"
#include "product/product.h"
#include "shared/message_box_win.h"
#include "shared/update_log.h"
#include "shared/update_log_win.h"
#include "update/record_installed_win.h"
#include "update/update_run_win.h"

namespace quillon {

namespace {

constexpr std::string_view kRemovedNotice =
    "Quillon Host was removed from this PC. Your paired devices and settings are kept in case you install it again.";

void print_build() {
    // No console of our own: the text reaches a pipe or file only when the starter redirected it.
    const std::string text = std::to_string(kBuildNumber);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    // A process started without standard output gets an invalid handle here, and then nothing is
    // written.
    if (KernelHandleTraits::is_valid(out))
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool token_is_elevated() {
    UniqueHandle token;
    // Any failure to read the token counts as not elevated, which leads to a relaunch.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

bool token_is_local_system() {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    // TOKEN_USER together with its SID must fit in these 256 bytes; if it does not, the call fails
    // and the answer is false.
    alignas(TOKEN_USER) unsigned char buffer[256]{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size)) return false;
    return IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid);
}

void relaunch_elevated(const std::vector<std::string>& args) {
    const std::wstring file = to_wide(running_executable_path().value_or(""));
    const std::wstring parameters = to_wide(join_relaunch_parameters(args));
    // The runas verb asks for elevation; its outcome is not checked, and the caller exits with 0
    // either way.
    ShellExecuteW(nullptr, L"runas", file.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

int report_failure(const SetupError& error, bool quiet) {
    const std::string text = error_text(error);
    // The log gets the text even in quiet mode, where no message box is shown.
    append_update_log("setup failed: " + text);
    if (!quiet) show_message(text, MessageKind::error);
    return 1;
}

}  // namespace

bool has_full_rights() {
    return token_is_elevated() || token_is_local_system();
}

int run_setup(const std::vector<std::string>& args) {
    const Arguments parsed = parse_arguments(args);
    if (parsed.mode == SetupMode::print_build) {
        print_build();
        return 0;
    }
    // A LocalSystem token counts as full rights even when it is not marked elevated.
    if (!has_full_rights()) {
        relaunch_elevated(args);
        return 0;
    }
    switch (parsed.mode) {
        case SetupMode::update:
            run_update();
            return 0;
        case SetupMode::uninstall:
            uninstall();
            if (!parsed.quiet) show_message(kRemovedNotice, MessageKind::information);
            // Only now: while the notice is open this program still holds its file in the folder.
            remove_install_folder_after_exit();
            return 0;
        // Reached only for install and install_from_update, since print_build returned earlier.
        default: {
            const InstallStart start =
                parsed.mode == SetupMode::install_from_update ? InstallStart::from_update : InstallStart::by_hand;
            const Result<Installed> installed = install(start);
            if (!installed) return report_failure(installed.error(), parsed.quiet);
            if (start == InstallStart::from_update) {
                // The update is recorded before the host starts again, so the host reads "current".
                record_installed();
                restart_host(*installed);
            }
            return 0;
        }
    }
}

}  // namespace quillon
