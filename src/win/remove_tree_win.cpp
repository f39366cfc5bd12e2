#include "win/remove_tree_win.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/win/file_system_win.h"
#include "win/remove_tree.h"
#include "base/win/handles_win.h"

namespace quillon {

namespace {

// Every handle below is opened with FILE_FLAG_OPEN_REPARSE_POINT, so a link is opened as itself.
constexpr DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// From Windows 10 1809, which the headers declare only for builds that require it.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

class Win32Directory : public OpenedDirectory {
public:
    explicit Win32Directory(HANDLE handle) : handle_(handle) {}

    std::optional<std::uint32_t> attributes() override {
        FILE_BASIC_INFO info{};
        if (!GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &info, sizeof info)) return std::nullopt;
        return info.FileAttributes;
    }

    // Lists through the handle that was checked, not by path, so the listing is of that directory.
    std::optional<std::vector<TreeEntry>> list() override {
        std::vector<TreeEntry> entries;
        std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));  // the records need 8-byte alignment
        const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
        while (GetFileInformationByHandleEx(handle_.get(), FileIdBothDirectoryInfo, buffer.data(), size)) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
            for (;;) {
                const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
                const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
                const DWORD attributes = record->FileAttributes;
                entries.push_back(TreeEntry{from_wide(name), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                                            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0, attributes});
                if (record->NextEntryOffset == 0) break;
                bytes += record->NextEntryOffset;
            }
        }
        if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
        return entries;
    }

private:
    UniqueHandle handle_;
};

class Win32TreeFileSystem : public TreeFileSystem {
public:
    std::optional<std::uint32_t> attributes(std::string_view path) override {
        const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
        return attributes;
    }

    std::unique_ptr<OpenedDirectory> open_directory(std::string_view path) override {
        // No delete sharing: while the handle is open, nobody can rename the directory away and
        // put something else under its path.
        HANDLE handle = CreateFileW(to_wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, kOpenItself, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<Win32Directory>(handle);
    }

    bool clear_read_only(std::string_view path) override {
        UniqueHandle item(CreateFileW(to_wide(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      kOpenItself, nullptr));
        if (!item) return false;
        BY_HANDLE_FILE_INFORMATION file{};
        if (!GetFileInformationByHandle(item.get(), &file)) return false;
        if (!(file.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) return true;
        // Attributes belong to the file, not to one of its names: a hard link to a file elsewhere
        // must not have that file's attribute changed, so it stays.
        if (!(file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && file.nNumberOfLinks > 1) return false;
        FILE_BASIC_INFO basic{};  // zero times leave them unchanged
        basic.FileAttributes = file.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        return SetFileInformationByHandle(item.get(), FileBasicInfo, &basic, sizeof basic);
    }

    bool remove_file(std::string_view path) override {
        const std::wstring wide = to_wide(path);
        if (DeleteFileW(wide.c_str())) return true;
        if (GetLastError() != ERROR_ACCESS_DENIED) return false;
        // A read-only hard link kept its attribute (see clear_read_only); newer Windows can still
        // delete the name without touching the file's attributes.
        UniqueHandle item(CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, kOpenItself, nullptr));
        if (!item) return false;
        FILE_DISPOSITION_INFO_EX disposition{FILE_DISPOSITION_FLAG_DELETE | kDispositionIgnoreReadOnly};
        return SetFileInformationByHandle(item.get(), kFileDispositionInfoEx, &disposition, sizeof disposition);
    }

    bool remove_directory(std::string_view path) override { return RemoveDirectoryW(to_wide(path).c_str()); }
};

// The full path in the form that Win32 hands to the file system unchanged, so that deep trees
// beyond MAX_PATH and names ending in a dot or a blank (which users can create) are removed too.
std::string literal_path(std::string_view path) {
    const std::wstring wide = to_wide(path);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::string(path);
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return std::string(path);
    full.resize(length);
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return from_wide(full);
    if (full.rfind(L"\\\\", 0) == 0) return from_wide(L"\\\\?\\UNC\\" + full.substr(2));
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return from_wide(L"\\\\?\\" + full);
    return from_wide(full);
}

}  // namespace

void remove_tree(std::string_view path) {
    if (path.empty()) return;
    Win32TreeFileSystem file_system;
    remove_tree_with(literal_path(path), file_system);
}

}  // namespace quillon
