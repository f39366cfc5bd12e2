#include "win/uninstall_win.h"

#include <windows.h>

#include <array>
#include <string>
#include <string_view>

#include "base/win/file_system_win.h"
#include "system_tools_win.h"
#include "base/win/handles_win.h"
#include "win/host_process_win.h"
#include "win/remove_tree_win.h"
#include "base/paths.h"
#include "locations_win.h"
#include "win/install/uninstall_entry_win.h"
#include "win/install/shortcut_win.h"
#include "win/install/firewall_win.h"
#include "win/install/update_task_win.h"
#include "base/product.h"

namespace quillon {

namespace {

constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kRunValueName = "Quillon Host";

// The payload's files. The setup copy beside them is running, so it goes with the folder later.

constexpr std::string_view kDelayedRemovalCommand = "ping -n 3 127.0.0.1 > nul & rmdir /s /q ";

// The install folder holds this very program, which cannot be deleted while it runs: a command
// that outlives the process waits about two seconds, then removes the folder.
void start_delayed_removal(const std::string& install_directory) {
    const std::string program = system_tool_path("cmd.exe");
    std::wstring command_line =
        to_wide("\"" + program + "\" /c \"" + std::string(kDelayedRemovalCommand) + "\"" + install_directory + "\"\"");
    // Started from the temporary folder so that the command itself does not hold the install folder.
    const std::wstring working_directory = to_wide(temp_dir());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(to_wide(program).c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, working_directory.empty() ? nullptr : working_directory.c_str(), &startup, &info))
        return;
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
}

}  // namespace

// Best effort throughout: a step that fails leaves its item behind and the next step runs.
Status uninstall() {
    const std::string install_directory = install_dir();
    stop_host();

    const std::string task_arguments[] = {"/Delete", "/TN", std::string(kUpdateTaskName), "/F"};
    run_system_tool("schtasks.exe", task_arguments);
    run_system_tool("netsh.exe", firewall_delete_arguments());

    delete_file(start_menu_shortcut_path());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, to_wide(kUninstallKeyPath).c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, to_wide(kRunKeyPath).c_str(), to_wide(kRunValueName).c_str());

    for (std::string_view name : kPayloadFileNames)
        delete_file(join_path(install_directory, name));
    remove_tree(state_dir());
    remove_tree(join_path(install_directory, kUpdateFolderName));

    start_delayed_removal(install_directory);
    return success();
}

}  // namespace quillon
