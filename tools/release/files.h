// Files as the release command writes them: never half-written, private keys owner-only.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillon::release {

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& file);

// Nothing inside when the file does not exist; a failure for any other error.
Result<std::optional<std::vector<std::uint8_t>>> read_file_if_present(const std::filesystem::path& file);

// Creates the file with mode 0600; refuses when anything of that name exists.
Status create_private_file(const std::filesystem::path& file, std::string_view content);

// Writes a new file of that mode beside `file` and renames it over `file`, so a reader sees
// either the old content or the new, never part of it.
Status replace_file(const std::filesystem::path& file, std::string_view content, mode_t mode);

// The permission bits of an existing file.
std::optional<mode_t> file_mode(const std::filesystem::path& file);

}  // namespace quillon::release
