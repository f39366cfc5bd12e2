// Where everything lives on the machine: three directories, the Windows folders the tools start
// from and the all-users Start menu.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// The folders as the system reports them; nothing where asking failed. Never taken from the
// environment, which in an elevated run belongs to the user who started it.
struct SystemFolders {
    std::optional<std::string> system;           // System32
    std::optional<std::string> windows;          // the system's Windows folder
    std::optional<std::string> program_files;    // 64-bit Program Files
    std::optional<std::string> program_data;     // ProgramData
    std::optional<std::string> common_programs;  // the all-users Start menu's Programs folder
};

struct Locations {
    std::string install_dir;
    std::string state_dir;
    std::string update_dir;
    std::string system32;
    std::string windows;
    std::string start_menu_programs;
};

// A folder the system could not tell (or told as empty) takes its usual place.
Locations locations_from(const SystemFolders& system);

// A folder as the registry records it, where a leading "%SystemDrive%" (any case) stands for the
// drive of the system's Windows folder, never for the environment's value. Nothing when the text
// names any other variable, or the drive cannot be told.
std::optional<std::string> expand_recorded_folder(std::string_view recorded, const std::optional<std::string>& windows);

}  // namespace quillon
