#include "install/uninstall_win.h"

#include <windows.h>

#include <array>
#include <string>
#include <string_view>

#include "base/command_line.h"
#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "base/win/process_win.h"
#include "base/win/remove_tree_win.h"
#include "host/host_process_win.h"
#include "install/firewall_win.h"
#include "install/shortcut_win.h"
#include "install/state_folder_win.h"
#include "install/uninstall_entry_win.h"
#include "install/update_task_win.h"
#include "product/product.h"
#include "shared/locations_win.h"
#include "shared/system_tools_win.h"

namespace quillon {

namespace {

constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The per-user start of the host that older releases wrote; nothing here writes it.
constexpr std::string_view kRunValueName = kProductName;

// Every program of the command by its full path: cmd.exe would look for a bare "ping" in its
// working directory first.
constexpr std::string_view kDelayedRemovalPause = " -n 3 127.0.0.1 > nul & rmdir /s /q ";
// No AutoRun commands from the registry.
const std::string kCmdSwitches[] = {"/d", "/c"};

}  // namespace

// The install folder holds this very program, which cannot be deleted while it runs: a command
// that outlives the process waits about two seconds, then removes the folder.
void remove_install_folder_after_exit() {
    const std::string install_directory = install_dir();
    const std::string cmd = system_tool_path("cmd.exe");
    const auto ping = quote_for_cmd(system_tool_path("ping.exe"));
    const auto folder = quote_for_cmd(install_directory);
    if (!ping || !folder) return;
    const std::string command = *ping + std::string(kDelayedRemovalPause) + *folder;
    // Started in the system folder, which users cannot write, so that the command neither holds
    // the install folder nor finds anything of theirs beside it.
    const std::string working_directory = parent_path(cmd);
    Launch launch(cmd, kCmdSwitches);
    launch.cmd_command = command;
    launch.working_directory = working_directory;
    (void)launch_process(launch);
}

// Best effort throughout, decided here for every step: a step that fails leaves its item behind,
// unsaid, and the next step runs.
void uninstall() {
    const std::string install_directory = install_dir();
    stop_host();

    (void)remove_update_task();
    (void)remove_firewall_rule();
    (void)remove_start_menu_shortcut();
    (void)remove_uninstall_entry();
    RegDeleteKeyValueW(HKEY_CURRENT_USER, to_wide(kRunKeyPath).c_str(), to_wide(kRunValueName).c_str());

    for (std::string_view name : kPayloadFileNames)
        (void)delete_file(join_path(install_directory, name));
    remove_state_directory();
    remove_tree(join_path(install_directory, kUpdateFolderName));
}

}  // namespace quillon
