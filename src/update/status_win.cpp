#include "update/status_win.h"

#include <windows.h>

#include "base/paths.h"
#include "base/win/clock_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "base/win/remove_tree_win.h"
#include "shared/locations_win.h"
#include "shared/update_log.h"
#include "update/download_folder.h"

namespace quillon {
namespace {

constexpr std::string_view kTemporaryName = "status.json.tmp";

// Truncates and rewrites the file while sharing it fully, so a reader that keeps it open (and
// so blocks the replacement) does not block this too.
bool rewrite_in_place(std::string_view path, std::string_view text) {
    UniqueHandle file(CreateFileW(to_wide(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace

void write_status(UpdateState state, const AppcastItem* item, std::optional<std::string_view> message) {
    const std::uint64_t checked_at = now_unix_millis();
    const std::string text = format_status(state, item, message, checked_at);
    const std::string directory = update_dir();
    (void)create_directories(directory);
    const std::string path = join_path(directory, kStatusFileName);
    const std::string temporary = join_path(directory, kTemporaryName);

    // Replacing the file in one step means Quillon Host never reads half a status.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (write_whole_file(temporary, std::span(bytes, text.size())) && move_replacing(temporary, path)) return;
    rewrite_in_place(path, text);
    (void)delete_file(temporary);
}

}  // namespace quillon
