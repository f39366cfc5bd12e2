// The expected outputs checked in under tests/golden, with the build settings filled in.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "product/product.h"

namespace golden {

using Substitutions = std::vector<std::pair<std::string, std::string>>;

inline std::string path_of(std::string_view name) {
    const std::string path = QUILLON_SOURCE_DIR "/tests/golden/" + std::string(name);
#ifdef _WIN32
    // The source tree as Wine shows it.
    std::string windows = "Z:";
    for (const char c : path)
        windows += c == '/' ? '\\' : c;
    return windows;
#else
    return path;
#endif
}

inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// The file's bytes with @BUILD@, @VERSION@ and @DOWNLOAD_HOST@ taken from the build settings and
// the test's own placeholders filled in. A file that cannot be read gives a text no output
// matches.
inline std::string read(std::string_view name, const Substitutions& more = {}) {
    std::ifstream in(path_of(name), std::ios::binary);
    if (!in) return "(missing golden file " + std::string(name) + ")";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    Substitutions all = {{"@BUILD@", std::to_string(quillon::kBuildNumber)},
                         {"@VERSION@", std::string(quillon::kVersion)},
                         {"@DOWNLOAD_HOST@", std::string(quillon::kDownloadHost)}};
    all.insert(all.end(), more.begin(), more.end());
    for (const auto& [from, to] : all)
        replace_all(text, from, to);
    return text;
}

}  // namespace golden
