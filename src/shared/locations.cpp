/*
 * Turns the folders the system reports into the program's locations, and expands a
 * registry-recorded folder. Any folder that is missing or empty takes its usual Windows path. The
 * install, state and update folders are built from Program Files and ProgramData, and System32
 * from the Windows folder. A leading %SystemDrive% becomes the Windows folder's drive, and any
 * other variable makes the folder unknown.
 */
#include "shared/locations.h"

#include <algorithm>

#include "base/paths.h"
#include "product/product.h"

namespace quillon {

namespace {

// Variable names are compared as Windows compares them: ASCII letters in either case.
bool starts_with_name(std::string_view text, std::string_view lower_name) {
    // Only A to Z are folded and only on the text's side, so lower_name must already be lowercase.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return text.size() >= lower_name.size() &&
           std::equal(lower_name.begin(), lower_name.end(), text.begin(), [&](char a, char b) { return a == fold(b); });
}

std::string reported_or(const std::optional<std::string>& reported, std::string fallback) {
    // An empty report counts as no report.
    return reported && !reported->empty() ? *reported : fallback;
}

}  // namespace

Locations locations_from(const SystemFolders& system) {
    Locations l;
    l.install_dir = join_path(reported_or(system.program_files, "C:\\Program Files"), kProductName);
    const std::string program_data = reported_or(system.program_data, "C:\\ProgramData");
    l.state_dir = join_path(program_data, kProductName);
    // The update folder sits inside the install folder, so it follows a reported Program Files.
    l.update_dir = join_path(l.install_dir, kUpdateFolderName);
    l.windows = reported_or(system.windows, "C:\\Windows");
    // The fallback uses the Windows folder already resolved above, so a reported D:\Win puts
    // System32 under D:\Win.
    l.system32 = reported_or(system.system, join_path(l.windows, "System32"));
    l.start_menu_programs =
        reported_or(system.common_programs, join_path(program_data, "Microsoft\\Windows\\Start Menu\\Programs"));
    return l;
}

std::optional<std::string> expand_recorded_folder(std::string_view recorded,
                                                  const std::optional<std::string>& windows) {
    constexpr std::string_view kSystemDrive = "%systemdrive%";
    if (starts_with_name(recorded, kSystemDrive)) {
        // The Windows folder must start with one character and a colon, followed by nothing or a
        // backslash: "C:\Windows" gives "C:", while a UNC path or no folder leaves the drive
        // unknown.
        const bool drive_known =
            windows && windows->size() >= 2 && (*windows)[1] == ':' && (windows->size() == 2 || (*windows)[2] == '\\');
        if (!drive_known) return std::nullopt;
        recorded.remove_prefix(kSystemDrive.size());
        if (recorded.find('%') != std::string_view::npos) return std::nullopt;
        // For example, "%SystemDrive%\Program Files" with "C:\Windows" gives "C:\Program Files".
        return windows->substr(0, 2) + std::string(recorded);
    }
    // Without the prefix, any '%' means some other variable, which is never expanded.
    if (recorded.find('%') != std::string_view::npos) return std::nullopt;
    return std::string(recorded);
}

}  // namespace quillon
