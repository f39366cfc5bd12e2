/*
 * Installs or updates Quillon Host on Windows in a fixed order. It stops any running host, creates
 * the install directory, unpacks the payload and keeps a copy of the setup program. It then sets
 * the firewall rule, Start menu shortcut, uninstall entry and update task. Only the directory,
 * payload and shortcut steps can stop the run with a SetupError. An update run calls
 * record_installed and restarts the host only if one had been running; a run by hand needs
 * WebView2 present or installed before opening the host through Explorer, and otherwise shows a
 * notice.
 */
#include "win/install/install_win.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/paths.h"
#include "update/status_win.h"
#include "update_log.h"
#include "win/install/explorer_win.h"
#include "base/win/handles_win.h"
#include "win/host_process_win.h"
#include "win/install/payload_win.h"
#include "locations_win.h"
#include "update_log_win.h"
#include "win/install/uninstall_entry_win.h"
#include "win/install/shortcut_win.h"
#include "win/install/firewall_win.h"
#include "win/install/update_task_win.h"
#include "win/install/webview2_win.h"
#include "update/markers_win.h"
#include "update/record_installed_win.h"
#include "base/product.h"

namespace quillon {

namespace {

constexpr std::string_view kBackgroundArgument = "--background";
constexpr std::string_view kCouldNotCopySetup = "couldn't copy the setup program: ";

// Returns 0 on success or the Windows error code, and overwrites any existing target.
DWORD copy_replacing(const std::string& from, const std::string& to) {
    return CopyFileW(to_wide(from).c_str(), to_wide(to).c_str(), FALSE) ? 0 : GetLastError();
}

struct FileIdentity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
    bool operator==(const FileIdentity&) const = default;
};

// Opens for attributes only, with full sharing, so a running program can still be identified. The
// volume serial number and the file index together identify one file.
std::optional<FileIdentity> file_identity(const std::string& path) {
    UniqueHandle file(CreateFileW(to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The running program may be the setup copy under another spelling of its path (short names,
// other letter case, a mapped drive); copying it over itself would lose the copy.
bool is_setup_copy(const std::string& running, const std::string& target) {
    if (same_path_text(running, target)) return true;
    const std::optional<FileIdentity> target_identity = file_identity(target);
    // Both identities must be readable, so a missing target never counts as the running file.
    return target_identity && target_identity == file_identity(running);
}

// Keeps the running setup program beside the host, for the uninstall entry and the update task.
void keep_setup_copy(const std::string& directory) {
    const std::optional<std::string> running = running_executable_path();
    if (!running) return;
    const std::string target = join_path(directory, kSetupCopyName);
    if (is_setup_copy(*running, target)) return;
    const std::string old_copy = join_path(directory, kOldSetupCopyName);
    // Any old copy left by an earlier run is removed, whether or not this copy later needs the
    // rename.
    delete_file(old_copy);
    if (copy_replacing(*running, target) != 0) {
        // A copy in use (an update run of it still ending) cannot be overwritten but can be renamed.
        move_replacing(target, old_copy);
        // The second copy runs after the rename. Only its failure is logged, and the install goes
        // on without a fresh copy.
        if (const DWORD error = copy_replacing(*running, target))
            append_update_log(std::string(kCouldNotCopySetup) + os_error_text(error));
    }
    delete_file(join_path(directory, kUninstallLeftoverName));
}

void finish_update_install(const std::string& host, bool host_was_running) {
    record_installed();
    if (host_was_running) start_host_in_user_session(host, kBackgroundArgument);
}

void finish_install_by_hand(const std::string& host) {
    if (webview2_present() || install_webview2())
        open_with_explorer(host);
    else
        show_webview2_notice();
}

}  // namespace

Status install(InstallStart start) {
    const std::string directory = install_dir();
    // The host is stopped before unpacking so its files can be overwritten, and the result records
    // whether to restart it.
    const bool host_was_running = stop_host();
    if (const DWORD error = create_directories(directory))
        return SetupError{"Couldn't create " + directory + ": " + os_error_text(error)};
    const Result<std::uint64_t> unpacked_size = unpack_payload(directory);
    // The unpacked byte count is kept for the uninstall entry.
    if (!unpacked_size) return unpacked_size.error();

    keep_setup_copy(directory);
    create_state_directory();
    const std::string host = join_path(directory, kHostImageName);
    set_firewall_rule(host);
    if (const std::optional<std::string> failure = create_start_menu_shortcut(host))
        return SetupError{"Couldn't add Quillon Host to the Start menu: " + *failure};
    const std::string setup_copy = join_path(directory, kSetupCopyName);
    write_uninstall_entry(host, directory, setup_copy, *unpacked_size);
    register_update_task(setup_copy);

    if (start == InstallStart::from_update)
        finish_update_install(host, host_was_running);
    else
        finish_install_by_hand(host);
    return success();
}

}  // namespace quillon
