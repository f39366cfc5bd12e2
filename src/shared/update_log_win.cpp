/*
 * Appends one formatted record to updates.log in the update directory. The directory is created
 * when needed, and the file starts over once it has grown past kLogSizeLimit. Every failure is
 * ignored.
 */
#include "shared/update_log_win.h"

#include <windows.h>

#include "base/clock.h"
#include "base/paths.h"
#include "base/win/clock_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "shared/locations_win.h"
#include "shared/update_log.h"

namespace quillon {

void append_update_log(std::string_view text) {
    const std::string directory = update_dir();
    (void)create_directories(directory);
    const std::wstring path = to_wide(join_path(directory, "updates.log"));

    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        // The size is checked before the append, so the file can exceed the limit by one line
        // until the next call deletes it; a failed delete just keeps appending.
        if (size > kLogSizeLimit) DeleteFileW(path.c_str());
    }

    // OPEN_ALWAYS recreates the file after a deletion, and the share modes let other runs read,
    // append or delete it meanwhile.
    UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;

    const std::string line = format_log_line(whole_seconds(now_unix_millis()), text);
    DWORD written = 0;
    // A short or failed write is not checked.
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace quillon
