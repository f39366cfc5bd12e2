// Small file helpers shared by the in-process Windows tests.
#pragma once
#include <string>
#include <vector>

#include "base/win/file_system_win.h"

namespace quillon {

// The lines of a file without their line feeds; none when it cannot be read.
inline std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    const auto bytes = read_whole_file(path);
    if (!bytes) return lines;
    const std::string text(bytes->begin(), bytes->end());
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace quillon
