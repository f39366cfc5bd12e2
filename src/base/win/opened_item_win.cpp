#include "base/win/opened_item_win.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"

namespace quillon {
namespace {

// Looking reads attributes only, which no share mode of another holder refuses; changing adds
// what setting attributes and deleting by handle need. Directories also get listing and traversal.
constexpr ACCESS_MASK kLookAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK kChangeAccess = kLookAccess | DELETE | FILE_WRITE_ATTRIBUTES;
constexpr ACCESS_MASK kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
// A reparse point is opened as itself. Synchronous I/O lets the kernel32 calls below use the
// handle; backup intent lets a process with the backup right past restrictive entries.
constexpr ULONG kOpenOptions = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT;
// Sharing everything: nothing here depends on a path staying put, only on the handle.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);

// From Windows 10 1809 on, which MinGW declares only for builds that require it.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

// Opens `name` relative to the directory `parent`, or the NT path `name` when `parent` is null.
UniqueHandle open_as_itself(HANDLE parent, std::wstring_view name, Access access) {
    const ACCESS_MASK rights = access == Access::change ? kChangeAccess : kLookAccess;
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    if (bytes > 0xFFFE) return {};
    UNICODE_STRING string{static_cast<USHORT>(bytes), static_cast<USHORT>(bytes), const_cast<wchar_t*>(name.data())};
    OBJECT_ATTRIBUTES object{};
    InitializeObjectAttributes(&object, &string, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    // Most items are files. A directory refuses a file open and is opened again as one.
    NTSTATUS status = NtCreateFile(&handle, rights, &object, &io, nullptr, 0, kShareAll, FILE_OPEN,
                                   kOpenOptions | FILE_NON_DIRECTORY_FILE, nullptr, 0);
    if (status == kStatusFileIsADirectory) {
        status = NtCreateFile(&handle, rights | kDirectoryAccess, &object, &io, nullptr, 0, kShareAll, FILE_OPEN,
                              kOpenOptions | FILE_DIRECTORY_FILE, nullptr, 0);
    }
    if (!NT_SUCCESS(status)) return {};
    return UniqueHandle(handle);
}

// Windows cannot take every delete flag everywhere (older systems, other file systems).
bool flags_not_understood(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

class NtItem : public OpenedItem {
public:
    explicit NtItem(UniqueHandle handle) : handle_(std::move(handle)) {}

    std::optional<ItemInfo> info() override {
        BY_HANDLE_FILE_INFORMATION file{};
        if (!GetFileInformationByHandle(handle_.get(), &file)) return std::nullopt;
        return ItemInfo{file.dwFileAttributes, file.nNumberOfLinks};
    }

    std::optional<std::vector<std::string>> list() override {
        std::vector<std::string> names;
        std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));  // the records need 8-byte alignment
        const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
        while (GetFileInformationByHandleEx(handle_.get(), FileIdBothDirectoryInfo, buffer.data(), size)) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
            for (;;) {
                const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
                names.push_back(
                    from_wide(std::wstring_view(record->FileName, record->FileNameLength / sizeof(wchar_t))));
                if (record->NextEntryOffset == 0) break;
                bytes += record->NextEntryOffset;
            }
        }
        if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
        return names;
    }

    std::unique_ptr<OpenedItem> open_child(std::string_view name, Access access) override {
        UniqueHandle child = open_as_itself(handle_.get(), to_wide(name), access);
        if (!child) return nullptr;
        return std::make_unique<NtItem>(std::move(child));
    }

    bool set_attributes(std::uint32_t attributes) override {
        FILE_BASIC_INFO basic{};  // zero times leave them unchanged
        basic.FileAttributes = attributes;
        return SetFileInformationByHandle(handle_.get(), FileBasicInfo, &basic, sizeof basic);
    }

    bool remove() override {
        // Where Windows has it, the name goes at once even while another program holds the file
        // open (so its folder can go too), and a read-only name can go as it is.
        const DWORD base = kDispositionDelete | kDispositionIgnoreReadOnly;
        for (const DWORD flags : {base | kDispositionPosixSemantics, base}) {
            FILE_DISPOSITION_INFO_EX disposition{flags};
            if (SetFileInformationByHandle(handle_.get(), kFileDispositionInfoEx, &disposition, sizeof disposition))
                return true;
            if (!flags_not_understood(GetLastError())) return false;
        }
        FILE_DISPOSITION_INFO disposition{TRUE};
        return SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &disposition, sizeof disposition);
    }

private:
    UniqueHandle handle_;
};

// The NT form of a Win32 path, "\??\" and the full path, which the file system takes literally:
// no length limit, and names ending in a dot or a blank (which users can create) stay as they are.
std::wstring nt_path(std::string_view path) {
    const std::wstring wide = to_wide(path);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return {};
    full.resize(length);
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return L"\\??\\" + full.substr(4);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\??\\" + full;
    return {};
}

}  // namespace

std::unique_ptr<OpenedItem> open_item(std::string_view path, Access access) {
    const std::wstring nt = nt_path(path);
    if (nt.empty()) return nullptr;
    UniqueHandle handle = open_as_itself(nullptr, nt, access);
    if (!handle) return nullptr;
    return std::make_unique<NtItem>(std::move(handle));
}

}  // namespace quillon
