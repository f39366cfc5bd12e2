/*
 * Unpacks compressed install files. Each entry is inflated into its own buffer, written as a new
 * file under the install directory, and its open handle is passed to the background flush. The sum
 * of the inflated sizes is returned. The first decode or write failure ends the loop with a
 * user-facing error naming the entry.
 */
#include "install/payload_win.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "inflate/inflate.h"
#include "inflate/reserved_bytes_win.h"
#include "shared/locations.h"

namespace quillon {

namespace {

SetupError damaged(std::string_view name) {
    return {"This installer is damaged (" + std::string(name) + "). Please download it again."};
}

SetupError not_written(std::string_view name, SetupError error) {
    return within("Couldn't write " + std::string(name), std::move(error));
}

}  // namespace

Result<std::uint64_t> unpack_entries(std::span<const PayloadEntry> entries, std::string_view install_directory,
                                     BackgroundFlush& flush) {
    std::uint64_t total = 0;
    for (const PayloadEntry& entry : entries) {
        // Only one file is held in memory at a time: the buffer goes at the end of each pass.
        ReservedBytes file;
        const std::optional<std::size_t> size = inflate_raw(entry.data, file);
        if (!size) return damaged(entry.name);
        // Only the first *size bytes are the inflated file; any space past them in the buffer is
        // not written.
        const std::span<const std::uint8_t> bytes(file.data(), *size);
        Result<UniqueHandle> written = write_new_contents(join_path(install_directory, entry.name), bytes);
        if (!written) return not_written(entry.name, written.error());
        // The handle moves to the flush, so this file can reach the disk while the next entry is
        // being decoded.
        flush.start(std::move(*written), "Couldn't write " + std::string(entry.name));
        // Counts inflated bytes, not compressed ones: files of 1000 and 2500 bytes give 3500.
        total += *size;
    }
    return total;
}

}  // namespace quillon
