// The product's identity in one place: the fixed names that every part of the program shares,
// and what tells one setup program from another built from the same code.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace quillon {

inline constexpr std::string_view kProductName = "Quillon Host";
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

// The carried files, in unpacking order; the host itself comes first. The build packs the files
// of these names: payload/CMakeLists.txt reads the quoted names between these braces.
inline constexpr std::array<std::string_view, 5> kPayloadFileNames = {
    "Quillon Host.exe", "WebView2Loader.dll", "libgcc_s_seh-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll",
};
inline constexpr std::string_view kHostImageName = kPayloadFileNames[0];

// What tells one setup program from another built from the same code. Each program links one
// definition of these: the release's is generated from the build settings
// (build_constants.cpp.in); the test programs' are in tests/e2e/variants/.
extern const std::uint32_t kBuildNumber;
// The host of the feed, the downloads and the product page ("https://" + host + "/download/..."):
// the release's download server, a local test server for the test programs.
extern const std::string_view kDownloadHost;
extern const std::string_view kVersion;  // major.minor.patch
// The 44-character Base64 Ed25519 public key that every update's signature must check out under.
extern const std::string_view kUpdateKey;
// How long the updater waits for connected devices to go before it gives up until its next run.
extern const std::uint64_t kDeviceWaitLimitSeconds;
// A download that has not answered "--print-build" within this time counts as no answer, so a
// hung download can never hold the update run for good.
extern const std::uint32_t kBuildProbeLimitMs;

// A release's limits; only a test program that must see a limit pass sets shorter ones.
inline constexpr std::uint64_t kReleaseDeviceWaitLimitSeconds = 6000;
inline constexpr std::uint32_t kReleaseBuildProbeLimitMs = 60000;

}  // namespace quillon
