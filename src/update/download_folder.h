// The download folder inside the update directory: what its files are called and which of them
// an update run keeps.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::string_view kDownloadFolderName = "Downloads";
inline constexpr std::string_view kPartialDownloadName = "download.partial";

// "Quillon-Host-Setup-{build}.exe": a complete, verified download.
std::string download_file_name(std::uint32_t build);

// True only for a complete download of a build newer than this program; every other entry
// (partial downloads, old builds, foreign files) is to be deleted.
bool keep_download_entry(std::string_view name);

}  // namespace quillon
