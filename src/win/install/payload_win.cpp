#include "win/install/payload_win.h"

#include <optional>
#include <string>
#include <vector>

#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "win/install/inflate.h"
#include "locations.h"
#include "base/paths.h"

namespace quillon {

namespace {

SetupError damaged(std::string_view name) {
    return {"This installer is damaged (" + std::string(name) + "). Please download it again."};
}

SetupError not_written(std::string_view name, DWORD code) {
    return {"Couldn't write " + std::string(name) + ": " + os_error_text(code)};
}

}  // namespace

Result<std::uint64_t> unpack_entries(std::span<const PayloadEntry> entries, std::string_view install_directory) {
    std::uint64_t total = 0;
    for (const PayloadEntry& entry : entries) {
        // Only one file is held in memory at a time: the buffer goes at the end of each pass.
        const std::optional<std::vector<std::uint8_t>> file = inflate_raw(entry.data);
        if (!file) return damaged(entry.name);
        if (const DWORD error = write_whole_file(join_path(install_directory, entry.name), *file))
            return not_written(entry.name, error);
        total += file->size();
    }
    return total;
}

}  // namespace quillon
