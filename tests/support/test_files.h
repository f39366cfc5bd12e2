// Small file helpers shared by the Windows tests.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"

namespace quillon {

inline bool path_exists(std::string_view path) {
    return GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The account's temporary folder, with its final backslash.
inline std::string temp_dir() {
    wchar_t buffer[MAX_PATH + 1]{};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return {};
    return from_wide(std::wstring_view(buffer, length));
}

// The bytes of a file that its writer has closed, or why they cannot be read.
inline Result<std::vector<std::uint8_t>> read_whole_file(std::string_view path) {
    UniqueHandle file(CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_error();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return last_error();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + done, chunk, &got, nullptr)) return last_error();
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

// Reads a whole file with full sharing: tests poll files (logs, records) that running programs
// append to, and a read that refused write sharing would make their writes fail and lines go
// missing. Nothing when it cannot be opened.
inline std::optional<std::string> read_shared_file(std::string_view path) {
    UniqueHandle file(CreateFileW(to_wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

// The lines of a file without their line feeds; none when it cannot be read.
inline std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    const auto text = read_shared_file(path);
    if (!text) return lines;
    for (std::size_t start = 0; start < text->size();) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        lines.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace quillon
