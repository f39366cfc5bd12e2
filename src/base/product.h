// The product's fixed names that several parts of the program share.
#pragma once
#include <array>
#include <string_view>

namespace quillon {

inline constexpr std::string_view kProductName = "Quillon Host";
inline constexpr std::string_view kHostImageName = "Quillon Host.exe";
inline constexpr std::string_view kSetupCopyName = "Quillon Host Setup.exe";
inline constexpr std::string_view kOldSetupCopyName = "Quillon Host Setup.old";
// Where a new setup copy is written before it takes the copy's place.
inline constexpr std::string_view kNewSetupCopyName = "Quillon Host Setup.new";
inline constexpr std::string_view kUninstallLeftoverName = "Uninstall Quillon Host.exe";
inline constexpr std::string_view kUpdateFolderName = "Update";
inline constexpr std::string_view kShortcutName = "Quillon Host.lnk";
// The firewall rule, the uninstall entry's display name and the box titles all say the product's name.
inline constexpr std::string_view kFirewallRuleName = kProductName;
inline constexpr std::string_view kUpdateTaskName = "Quillon Host Updates";
inline constexpr std::string_view kUninstallKeyPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillon Host";

// The carried files, in unpacking order; the host itself comes first.
inline constexpr std::array<std::string_view, 5> kPayloadFileNames = {
    kHostImageName, "WebView2Loader.dll", "libgcc_s_seh-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll",
};

}  // namespace quillon
