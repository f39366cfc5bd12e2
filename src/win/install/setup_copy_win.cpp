#include "win/install/setup_copy_win.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "base/paths.h"
#include "base/product.h"
#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "update_log.h"
#include "update_log_win.h"
#include "win/install/setup_copy.h"

namespace quillon {

namespace {

constexpr std::string_view kCouldNotCopySetup = "couldn't copy the setup program: ";
constexpr std::string_view kNotTheRunningProgram = " is not the program that is running";

// The 128-bit id, since ReFS can give two files the same 64-bit index; the 64-bit index only
// where the file system has no 128-bit one.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::array<std::uint8_t, 16> id{};
    bool full_id = true;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> file_identity(const std::string& path) {
    UniqueHandle file(CreateFileW(to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    FileIdentity identity;
    FILE_ID_INFO id_info{};
    if (GetFileInformationByHandleEx(file.get(), FileIdInfo, &id_info, sizeof id_info)) {
        identity.volume = id_info.VolumeSerialNumber;
        std::memcpy(identity.id.data(), id_info.FileId.Identifier, identity.id.size());
        return identity;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    identity.volume = info.dwVolumeSerialNumber;
    const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    std::memcpy(identity.id.data(), &index, sizeof index);
    identity.full_id = false;
    return identity;
}

// The running program may be the setup copy under another spelling of its path (short names,
// other letter case, a mapped drive); copying it over itself would lose the copy.
bool is_setup_copy(const std::string& running, const std::string& target) {
    if (same_path_text(running, target)) return true;
    const std::optional<FileIdentity> target_identity = file_identity(target);
    return target_identity && target_identity == file_identity(running);
}

// The image this process runs, as the loader mapped it.
std::span<const std::uint8_t> running_image() {
    const auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    return {base, nt->OptionalHeader.SizeOfImage};
}

// The running program's file, held and mapped. Read where it lies rather than copied into new
// memory, where every 4 KiB page would first cost a page fault of its own.
struct RunningProgram {
    UniqueHandle file;
    UniqueHandle mapping;
    MappedView view;
    std::span<const std::uint8_t> bytes;
};

// The running program's bytes, or why they cannot be had. Whoever can write the folder it was
// started from can rename the running file and put another in its place, so the file at the
// path is held against writing, renaming and deletion, and kept only when it proves to be the
// image this process runs.
std::variant<RunningProgram, std::string> running_program(const std::string& path) {
    RunningProgram program;
    program.file.reset(CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!program.file) return os_error_text(GetLastError());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(program.file.get(), &size)) return os_error_text(GetLastError());
    // An empty file cannot be mapped, and is no program anyway.
    if (size.QuadPart > 0) {
        program.mapping.reset(CreateFileMappingW(program.file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        if (!program.mapping) return os_error_text(GetLastError());
        program.view.reset(MapViewOfFile(program.mapping.get(), FILE_MAP_READ, 0, 0, 0));
        if (!program.view) return os_error_text(GetLastError());
        program.bytes = {static_cast<const std::uint8_t*>(program.view.get()), static_cast<std::size_t>(size.QuadPart)};
    }
    const std::span<const std::uint8_t> image = running_image();
    if (!is_running_image(program.bytes, image, reinterpret_cast<std::uintptr_t>(image.data())))
        return path + std::string(kNotTheRunningProgram);
    return program;
}

// Puts `fresh`, whole and flushed, in the place of `target`. A target in use (an update run of
// it still ending) cannot be replaced but can be renamed, so it is moved to `aside` first and put
// back if the new file still cannot take its place. Either way `fresh` is gone afterwards.
DWORD take_place_of(const std::string& fresh, const std::string& target, const std::string& aside) {
    constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    const std::wstring wide_fresh = to_wide(fresh), wide_target = to_wide(target), wide_aside = to_wide(aside);
    if (MoveFileExW(wide_fresh.c_str(), wide_target.c_str(), kReplace)) return 0;
    DWORD error = GetLastError();
    if (MoveFileExW(wide_target.c_str(), wide_aside.c_str(), kReplace)) {
        if (MoveFileExW(wide_fresh.c_str(), wide_target.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
        error = GetLastError();
        MoveFileExW(wide_aside.c_str(), wide_target.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    delete_file(fresh);
    return error;
}

// Replaces `target` with `bytes` whole or not at all: they are written into a new file beside
// it and flushed before the rename, so a crash or a full disk part-way leaves the previous copy
// as it was and at most a new file that the next install writes again.
DWORD replace_whole(const std::string& target, std::span<const std::uint8_t> bytes, const std::string& directory) {
    const std::string fresh = join_path(directory, kNewSetupCopyName);
    if (const DWORD error = write_flushed(fresh, bytes)) {
        delete_file(fresh);
        return error;
    }
    return take_place_of(fresh, target, join_path(directory, kOldSetupCopyName));
}

}  // namespace

void keep_setup_copy(const std::string& directory) {
    const std::optional<std::string> running = running_executable_path();
    if (!running) return;
    const std::string target = join_path(directory, kSetupCopyName);
    if (is_setup_copy(*running, target)) return;
    delete_file(join_path(directory, kOldSetupCopyName));
    const auto program = running_program(*running);
    if (const auto* failure = std::get_if<std::string>(&program))
        append_update_log(std::string(kCouldNotCopySetup) + *failure);
    else if (const DWORD error = replace_whole(target, std::get<RunningProgram>(program).bytes, directory))
        append_update_log(std::string(kCouldNotCopySetup) + os_error_text(error));
    delete_file(join_path(directory, kUninstallLeftoverName));
}

}  // namespace quillon
