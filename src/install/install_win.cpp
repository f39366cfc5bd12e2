#include "install/install_win.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/paths.h"
#include "base/win/background_flush_win.h"
#include "base/win/file_system_win.h"
#include "host/host_process_win.h"
#include "install/explorer_win.h"
#include "install/firewall_win.h"
#include "install/payload_win.h"
#include "install/setup_copy_win.h"
#include "install/shortcut_win.h"
#include "install/state_folder_win.h"
#include "install/uninstall_entry_win.h"
#include "install/update_task_win.h"
#include "install/webview2_win.h"
#include "product/product.h"
#include "shared/locations_win.h"
#include "shared/update_log_win.h"

namespace quillon {

namespace {

constexpr std::string_view kBackgroundArgument = "--background";
constexpr std::string_view kUpdateTaskNotRegistered = "couldn't register the update task";

void finish_install_by_hand(const std::string& host) {
    if (webview2_present() || install_webview2())
        open_with_explorer(host);
    else
        show_webview2_notice();
}

struct RemoveUnplaced {
    const std::optional<NewSetupCopy>& copy;
    ~RemoveUnplaced() {
        if (copy) (void)delete_file(copy->fresh);
    }
};

}  // namespace

Result<Installed> install(InstallStart start) {
    const std::string directory = install_dir();
    const bool host_was_running = stop_host();
    if (Status made = create_directories(directory); !made) return within("Couldn't create " + directory, made.error());
    // A new copy that never takes its place goes when the install ends, after the flushes that
    // hold it open (the remover is declared first, so it runs last).
    std::optional<NewSetupCopy> new_copy;
    const RemoveUnplaced remove_unplaced{new_copy};
    // Everything written from here on is flushed beside the steps that follow, and waited for just
    // before the setup copy takes its place.
    BackgroundFlush flush;
    // Written and proven before anything is registered: a file at the running program's path that
    // is not this program fails the install before the machine names a setup copy that is missing.
    Result<std::optional<NewSetupCopy>> written = write_new_setup_copy(directory, flush);
    if (!written) return written.error();
    new_copy = std::move(*written);
    const Result<std::uint64_t> unpacked_size = unpack_payload(directory, flush);
    if (!unpacked_size) return unpacked_size.error();

    // Which failures of the registrations stop the install, which are logged and which pass
    // unsaid is decided here, for all of them: the shortcut's stops it, since the host would then
    // be nowhere to be found; a refused update task is logged; the state folder, the firewall rule
    // and the uninstall entry are best effort, and the host runs without them.
    (void)create_state_directory();
    const std::string host = join_path(directory, kHostImageName);
    FirewallRuleSetting firewall = start_setting_firewall_rule(host);
    // COM and the shell's link object load while netsh runs; the link is saved in its turn.
    const Result<PreparedShortcut> shortcut = prepare_start_menu_shortcut(host);
    (void)firewall.wait();
    const Status saved = shortcut ? save_start_menu_shortcut(*shortcut, flush) : Status(shortcut.error());
    if (!saved) return within(std::string(kCouldNotAddToStartMenu), saved.error());
    const std::string setup_copy = join_path(directory, kSetupCopyName);
    (void)write_uninstall_entry(host, directory, setup_copy, *unpacked_size, flush);
    // A definition that cannot be written leaves the machine without a task, unsaid; a task that
    // schtasks refuses is logged, so that the log tells why no update comes.
    if (const Result<UpdateTaskDefinition> task = write_update_task_definition(setup_copy)) {
        if (!register_update_task(*task)) append_update_log(kUpdateTaskNotRegistered);
    }
    // The setup copy is the record that the install is done: until it takes its place, an
    // interrupted update leaves the previous copy, whose next update run installs this build
    // again. So it goes last, and only once all it vouches for is on the disk.
    if (Status durable = flush.wait(); !durable) return durable.error();
    if (new_copy) {
        const Status placed = place_setup_copy(*new_copy);
        new_copy.reset();  // in its place, or already removed
        if (!placed) return placed.error();
    }

    if (start == InstallStart::by_hand) finish_install_by_hand(host);
    return Installed{host, host_was_running};
}

void restart_host(const Installed& installed) {
    if (installed.host_was_running) start_host_in_user_session(installed.host, kBackgroundArgument);
}

}  // namespace quillon
