/*
 * Wraps Win32 file calls taking UTF-8 paths and reports each failure with its Win32 code.
 * write_new_contents writes through a handle it hands back for flushing, while write_whole_file
 * lets that handle close at once; open_held and rename_held work on a file through one handle kept
 * open.
 */
#include "base/win/file_system_win.h"

#include <algorithm>
#include <vector>

#include "base/win/error_text_win.h"
#include "base/win/handles_win.h"

namespace quillon {

Status create_directories(std::string_view path) {
    const std::wstring wide = to_wide(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return success();
    const DWORD error = GetLastError();
    // A file of that name also gives ERROR_ALREADY_EXISTS, so the attributes decide: only a
    // directory counts as success.
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return success();
        return win32_error(error);
    }
    if (error != ERROR_PATH_NOT_FOUND) return win32_error(error);
    const std::size_t cut = path.find_last_of("\\/");
    // With no separator, or only a leading one, there is no parent to create.
    if (cut == std::string_view::npos || cut == 0) return win32_error(error);
    std::string_view parent = path.substr(0, cut);
    // A bare drive stops the climb: for "C:\a\b" the parent "C:\a" is created first, and if that
    // fails the same way, "C:" returns the error.
    if (parent.size() == 2 && parent[1] == ':') return win32_error(error);
    if (Status made = create_directories(parent); !made) return made;
    if (CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return success();
    return last_error();
}

Status delete_file(std::string_view path) {
    const std::wstring wide = to_wide(path);
    if (DeleteFileW(wide.c_str())) return success();
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // Only a read-only file refused with access denied is retried; every other case returns
    // DeleteFileW's first error.
    if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) || !(attributes & FILE_ATTRIBUTE_READONLY))
        return win32_error(error);
    // Its result is unchecked: if clearing fails, the second DeleteFileW fails and that error is
    // returned.
    SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (DeleteFileW(wide.c_str())) return success();
    return last_error();
}

Result<UniqueHandle> write_new_contents(std::string_view path, std::span<const std::uint8_t> bytes) {
    UniqueHandle file(
        CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_error();
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes its count as a DWORD, so at most 2^30 bytes go per call; 3 GiB takes
        // three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) return last_error();
        done += written;
    }
    return file;
}

Status write_whole_file(std::string_view path, std::span<const std::uint8_t> bytes) {
    // The handle closes as the if statement ends, so the file is closed before success returns.
    if (Result<UniqueHandle> file = write_new_contents(path, bytes); !file) return file.error();
    return success();
}

Result<UniqueHandle> open_held(std::string_view path, HeldAccess access) {
    const DWORD rights = access == HeldAccess::read_and_rename ? GENERIC_READ | DELETE : GENERIC_READ;
    UniqueHandle file(CreateFileW(to_wide(path).c_str(), rights, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_error();
    return file;
}

Status rename_held(HANDLE file, std::string_view to) {
    const std::wstring target = to_wide(to);
    // FILE_RENAME_INFO already holds one character of FileName, so adding the name's bytes leaves
    // a zeroed character after it.
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    if (!SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) return last_error();
    return success();
}

Status move_replacing(std::string_view from, std::string_view to) {
    if (MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return success();
    return last_error();
}

std::optional<std::uint64_t> file_size(std::string_view path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(to_wide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

std::optional<std::string> running_executable_path() {
    // A result equal to the buffer size means the path was cut off; anything shorter is the whole
    // path.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) return from_wide(std::wstring_view(buffer.data(), length));
        // Doubling from 260 reaches 33280, past the 32768-character Win32 path limit; a path still
        // cut off then gives nothing.
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace quillon
