// What an install registers with Windows, and what the uninstall removes again.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The uninstall entry under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kUninstallKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillon Host";
void write_uninstall_entry(std::string_view host_path, std::string_view install_directory,
                           std::string_view setup_copy_path, std::uint64_t unpacked_size);

// The all-users Start-menu shortcut; the failure text of the COM call that failed, if any.
std::string start_menu_shortcut_path();
std::optional<std::string> create_start_menu_shortcut(std::string_view host_path);

// The inbound firewall rule, set through netsh.exe (delete, then add).
std::vector<std::string> firewall_delete_arguments();
void set_firewall_rule(std::string_view host_path);

// The scheduled update task.
inline constexpr std::string_view kUpdateTaskName = "Quillon Host Updates";
void register_update_task(std::string_view setup_copy_path);

// The WebView2 runtime that the host draws its windows with.
bool webview2_present();
bool install_webview2();
void show_webview2_notice();

}  // namespace quillon
