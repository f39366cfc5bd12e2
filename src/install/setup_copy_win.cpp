#include "install/setup_copy_win.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "product/product.h"
#include "program_digest/program_digest.h"
#include "program_digest/program_digest_slot_win.h"

namespace quillon {

namespace {

constexpr std::string_view kCouldNotCopySetup = "Couldn't copy the setup program";
constexpr std::string_view kNotTheRunningProgram = " is not the program that is running";
// Read, hashed and written a piece at a time, so the copy never needs the whole file in memory.
constexpr std::size_t kCopyChunk = 256 * 1024;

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

// Puts `fresh`, whole and flushed, in the place of `target`. A target in use (an update run of
// it still ending) cannot be replaced but can be renamed, so it is moved to `aside` first and put
// back if the new file still cannot take its place. Either way `fresh` is gone afterwards.
Status take_place_of(const std::string& fresh, const std::string& target, const std::string& aside) {
    constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    const std::wstring wide_fresh = to_wide(fresh), wide_target = to_wide(target), wide_aside = to_wide(aside);
    if (MoveFileExW(wide_fresh.c_str(), wide_target.c_str(), kReplace)) return success();
    SetupError error = last_error();
    if (MoveFileExW(wide_target.c_str(), wide_aside.c_str(), kReplace)) {
        if (MoveFileExW(wide_fresh.c_str(), wide_target.c_str(), MOVEFILE_WRITE_THROUGH)) return success();
        error = last_error();
        MoveFileExW(wide_aside.c_str(), wide_target.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    (void)delete_file(fresh);
    return error;
}

// Copies the running program's file into `fresh`, chunk by chunk through private memory: each
// chunk is hashed and then written, so the bytes proven are the bytes written, whatever anyone
// does to the file meanwhile (a mapped view could change under a writer's own mapping). The copy
// is kept, and handed back open for its flush, only when the digest of all it holds is the one
// built into this image. Whoever can write the folder the program was started from can rename it
// and put another file in its place, so the file is held against writing, and only its bytes
// count, not its name.
Result<UniqueHandle> copy_proven(const std::string& running, const std::string& fresh) {
    UniqueHandle source(CreateFileW(to_wide(running).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source) return last_error();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(source.get(), &size)) return last_error();
    UniqueHandle copy(
        CreateFileW(to_wide(fresh).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!copy) return last_error();

    ProgramHasher hasher(static_cast<std::uint64_t>(size.QuadPart), program_digest_slot_rva());
    std::vector<std::uint8_t> chunk(kCopyChunk);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(source.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr))
            return last_error();
        if (read == 0) break;
        const std::span<const std::uint8_t> bytes(chunk.data(), read);
        hasher.update(bytes);
        DWORD written = 0;
        if (!WriteFile(copy.get(), bytes.data(), read, &written, nullptr)) return last_error();
        if (written != read) return win32_error(ERROR_WRITE_FAULT);
    }
    const std::optional<Sha512Digest> digest = hasher.finish();
    const std::span<const std::uint8_t, kProgramDigestSize> expected = program_digest_slot();
    // The slot counts as zeros in the digest, so it must hold the digest itself, as this image's does.
    if (!digest || !std::equal(digest->begin(), digest->end(), expected.begin(), expected.end()) ||
        !std::equal(hasher.slot_bytes().begin(), hasher.slot_bytes().end(), expected.begin(), expected.end()))
        return SetupError{running + std::string(kNotTheRunningProgram)};
    return copy;
}

}  // namespace

Result<std::optional<NewSetupCopy>> write_new_setup_copy(const std::string& directory, BackgroundFlush& flush) {
    const std::optional<std::string> running = running_executable_path();
    if (!running) return std::optional<NewSetupCopy>();
    NewSetupCopy copy{join_path(directory, kNewSetupCopyName), join_path(directory, kSetupCopyName), directory};
    if (is_setup_copy(*running, copy.target)) return std::optional<NewSetupCopy>();
    (void)delete_file(join_path(directory, kOldSetupCopyName));
    Result<UniqueHandle> written = copy_proven(*running, copy.fresh);
    if (!written) {
        (void)delete_file(copy.fresh);
        return within(std::string(kCouldNotCopySetup), written.error());
    }
    flush.start(std::move(*written), std::string(kCouldNotCopySetup));
    return std::optional<NewSetupCopy>(std::move(copy));
}

Status place_setup_copy(const NewSetupCopy& copy) {
    if (Status placed = take_place_of(copy.fresh, copy.target, join_path(copy.directory, kOldSetupCopyName)); !placed)
        return within(std::string(kCouldNotCopySetup), placed.error());
    (void)delete_file(join_path(copy.directory, kUninstallLeftoverName));
    return success();
}

}  // namespace quillon
