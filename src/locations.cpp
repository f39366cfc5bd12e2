/*
 * Builds every location from the folders the system reported, using a fixed default wherever a
 * folder is missing or empty; the update folder lies inside the install folder.
 */
#include "locations.h"

#include "base/paths.h"
#include "base/product.h"

namespace quillon {

namespace {

// An empty report counts as missing, so the fallback is used.
std::string reported_or(const std::optional<std::string>& reported, std::string fallback) {
    return reported && !reported->empty() ? *reported : fallback;
}

}  // namespace

Locations locations_from(const SystemFolders& system) {
    Locations l;
    l.install_dir = join_path(reported_or(system.program_files, "C:\\Program Files"), "Quillon Host");
    const std::string program_data = reported_or(system.program_data, "C:\\ProgramData");
    l.state_dir = join_path(program_data, "Quillon Host");
    l.update_dir = join_path(l.install_dir, kUpdateFolderName);
    l.windows = reported_or(system.windows, "C:\\Windows");
    // Built from l.windows, which may itself be a fallback.
    l.system32 = reported_or(system.system, join_path(l.windows, "System32"));
    l.start_menu_programs =
        reported_or(system.common_programs, join_path(program_data, "Microsoft\\Windows\\Start Menu\\Programs"));
    return l;
}

}  // namespace quillon
