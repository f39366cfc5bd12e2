// Build-time check of the payload: decodes each row that pack_payload wrote with the setup
// program's own decoder (src/inflate/, built here for the build machine) and
// compares it with the file it was packed from, so that a decoding fault fails the build rather
// than an install.
//
//   check_payload --streams DIR [--damage-row K] FILE...
//
// Row K (1-based), cut short on purpose by pack_payload, must be refused instead. Writes
// DIR/checked.txt once every row is as expected; the build runs the check again while it is missing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "inflate/inflate.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

int fail(const std::string& text) {
    std::fprintf(stderr, "check_payload: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path streams;
    std::size_t damaged_row = 0;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--streams" && i + 1 < argc)
            streams = argv[++i];
        else if (arg == "--damage-row" && i + 1 < argc)
            damaged_row = std::stoul(argv[++i]);
        else
            files.emplace_back(arg);
    }
    if (streams.empty() || files.empty()) return fail("usage: check_payload --streams DIR [--damage-row K] FILE...");

    for (std::size_t row = 1; row <= files.size(); ++row) {
        const fs::path stream_path = streams / (std::to_string(row) + ".deflate");
        const std::optional<Bytes> stream = read_file(stream_path);
        const std::optional<Bytes> original = read_file(files[row - 1]);
        if (!stream || !original) return fail("can't read row " + std::to_string(row));
        const std::optional<quillon::HeapBytes> decoded = quillon::inflate_raw(*stream);
        if (row == damaged_row) {
            if (decoded) return fail("row " + std::to_string(row) + " is cut short, yet it decodes");
            continue;
        }
        if (!decoded) return fail("row " + std::to_string(row) + " (" + stream_path.string() + ") does not decode");
        if (!(*decoded == std::span<const std::uint8_t>(*original)))
            return fail("row " + std::to_string(row) + " decodes to bytes other than " + files[row - 1].string());
    }
    std::ofstream(streams / "checked.txt") << "every row decodes to its file\n";
    std::printf("check_payload: %zu rows decode as expected\n", files.size());
    return 0;
}
