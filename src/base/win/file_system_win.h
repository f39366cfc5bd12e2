// Thin file-system helpers over Win32: UTF-8 paths in, a failure with its Win32 code out. The
// UTF-16 conversions come with it, since every caller of these also talks to Windows.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/win/handles_win.h"
#include "base/win/text_win.h"

namespace quillon {

// Creates the directory and every missing parent; an existing directory is success.
Status create_directories(std::string_view path);

// Deletes a file, also one marked read-only; never a folder.
Status delete_file(std::string_view path);

// Creates or truncates the file and writes all bytes in place.
Status write_whole_file(std::string_view path, std::span<const std::uint8_t> bytes);
// The same, handing back the file still open for writing, so that it can be flushed.
Result<UniqueHandle> write_new_contents(std::string_view path, std::span<const std::uint8_t> bytes);

// What the holder of a held file may do with it besides reading it and starting it.
enum class HeldAccess {
    read,
    // Also rename it through the handle (rename_held), as a download checked where it was fetched
    // is moved to its name. The handle then has delete access, so another reader must share
    // deleting to open the file meanwhile; the system's start of a program does.
    read_and_rename,
};

// Opens an existing file to be held from its check until it has run: only readers share it, so
// no one can write, rename or delete it meanwhile and the program that starts from it is the one
// checked through this handle.
Result<UniqueHandle> open_held(std::string_view path, HeldAccess access);
// Renames a file held for renaming through its handle, replacing a file of the target name; the
// handle stays open and keeps the file as it was checked.
Status rename_held(HANDLE file, std::string_view to);

// Renames, replacing an existing file of the target name.
Status move_replacing(std::string_view from, std::string_view to);

// The size of the file at `path` as it is now, also while another program writes it.
std::optional<std::uint64_t> file_size(std::string_view path);

// Full path of the running executable; nothing when it cannot be determined.
std::optional<std::string> running_executable_path();

}  // namespace quillon
