#include "locations.h"

#include "base/paths.h"
#include "base/product.h"

namespace quillon {

Locations locations_from(const EnvironmentReader& env) {
    auto value_or = [&](std::string_view name, std::string_view fallback) {
        return env(name).value_or(std::string(fallback));
    };
    auto program_files = env("ProgramW6432");
    if (!program_files) program_files = env("ProgramFiles");
    Locations l;
    l.install_dir = join_path(program_files.value_or("C:\\Program Files"), "Quillon Host");
    l.state_dir = join_path(value_or("ProgramData", "C:\\ProgramData"), "Quillon Host");
    l.update_dir = join_path(l.install_dir, kUpdateFolderName);
    l.system32 = join_path(value_or("SystemRoot", "C:\\Windows"), "System32");
    return l;
}

}  // namespace quillon
