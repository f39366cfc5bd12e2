// Unpacking payload rows into a folder: the build's own payload streams, and made-up tables
// that show overwriting, damaged rows and files that cannot be written.
#include "install/payload_win.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "inflate/inflate.h"
#include "inflate/reserved_bytes_win.h"
#include "raw_deflate.h"
#include "shared/locations.h"
#include "test_files.h"

using namespace quillon;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::array<std::string_view, 5> kNames = {"Quillon Host.exe", "WebView2Loader.dll", "libgcc_s_seh-1.dll",
                                                "libstdc++-6.dll", "libwinpthread-1.dll"};

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes deflate_raw(const Bytes& data) {
    return testing_support::deflate_with_zlib(data, 9);
}

// A table over streams that the fixture keeps alive.
struct Table {
    std::vector<Bytes> streams;
    std::vector<PayloadEntry> entries;

    explicit Table(std::vector<Bytes> compressed) : streams(std::move(compressed)) {
        for (std::size_t i = 0; i < streams.size(); ++i)
            entries.push_back({kNames[i], streams[i]});
    }
};

// Five distinct files of different sizes, one of them empty.
std::vector<Bytes> new_files() {
    std::vector<Bytes> files;
    for (std::size_t row = 0; row < kNames.size(); ++row) {
        Bytes file = bytes_of("MZ new ");
        for (std::size_t i = 0; i < row * 40000; ++i)
            file.push_back(static_cast<std::uint8_t>((i * 7 + row) % 251));
        files.push_back(std::move(file));
    }
    files[2].clear();
    return files;
}

Table compressed(const std::vector<Bytes>& files) {
    std::vector<Bytes> streams;
    for (const Bytes& file : files)
        streams.push_back(deflate_raw(file));
    return Table(std::move(streams));
}

// A folder of its own under the temporary folder, emptied first.
std::string fresh_folder(std::string_view name) {
    const std::string folder = join_path(temp_dir(), "payload-test-" + std::string(name));
    for (std::string_view file : kNames)
        (void)delete_file(join_path(folder, file));
    EXPECT_TRUE(create_directories(folder));
    return folder;
}

std::optional<Bytes> file_in(const std::string& folder, std::string_view name) {
    Result<Bytes> bytes = read_whole_file(join_path(folder, name));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

void put_file(const std::string& folder, std::string_view name, const Bytes& bytes) {
    ASSERT_TRUE(write_whole_file(join_path(folder, name), bytes));
}

// The Linux build folders as Wine sees them.
std::string windows_path(std::string_view linux_path) {
    std::string path = "Z:" + std::string(linux_path);
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::uint64_t total_size(const std::vector<Bytes>& files) {
    std::uint64_t total = 0;
    for (const Bytes& file : files)
        total += file.size();
    return total;
}

std::string damage_text(std::string_view name) {
    return "This installer is damaged (" + std::string(name) + "). Please download it again.";
}

// Unpacks the streams that this build packed into `streams_dir` from its payload files and
// compares them with those files. A packing with a damaged row must report exactly that row.
void expect_unpacks_as_packed(const std::string& streams_dir, std::size_t damaged_row, const std::string& folder_name) {
    std::vector<Bytes> originals;
    std::vector<Bytes> streams;
    for (std::size_t row = 0; row < kNames.size(); ++row) {
        const auto original = read_whole_file(join_path(windows_path(QUILLON_PAYLOAD_FILES_DIR), kNames[row]));
        const auto stream = read_whole_file(join_path(windows_path(streams_dir), std::to_string(row + 1) + ".deflate"));
        ASSERT_TRUE(original && stream) << kNames[row];
        originals.push_back(*original);
        streams.push_back(*stream);
    }
    const Table table(std::move(streams));
    const std::string folder = fresh_folder(folder_name);

    BackgroundFlush flush;
    const Result<std::uint64_t> result = unpack_entries(table.entries, folder, flush);
    EXPECT_TRUE(flush.wait());

    if (damaged_row == 0) {
        ASSERT_TRUE(static_cast<bool>(result)) << error_text(result.error());
        EXPECT_EQ(*result, total_size(originals));
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(error_text(result.error()), damage_text(kNames[damaged_row - 1]));
    }
    for (std::size_t row = 0; row < kNames.size(); ++row) {
        const auto written = file_in(folder, kNames[row]);
        if (damaged_row != 0 && row + 1 >= damaged_row) {
            EXPECT_FALSE(written.has_value()) << kNames[row];
            continue;
        }
        ASSERT_TRUE(written.has_value()) << kNames[row];
        EXPECT_TRUE(*written == originals[row]) << kNames[row];
        EXPECT_TRUE(written->size() >= 2 && (*written)[0] == 'M' && (*written)[1] == 'Z') << kNames[row];
    }
}

}  // namespace

// The streams in the setup program.
TEST(Payload, UnpacksTheBuiltPayloadAsPacked) {
    expect_unpacks_as_packed(QUILLON_PAYLOAD_STREAMS_DIR, 0, "built");
}

// The streams in the damaged test variant, packed from the same files with one row cut short.
TEST(Payload, TheDamagedPackingStopsAtItsCutRow) {
    expect_unpacks_as_packed(QUILLON_DAMAGED_PAYLOAD_STREAMS_DIR, QUILLON_DAMAGED_PAYLOAD_ROW, "built-damaged");
}

TEST(Payload, OverwritesLongerFilesWithoutLeavingTheirTail) {
    const std::string folder = fresh_folder("overwrite");
    for (std::string_view name : kNames)
        put_file(folder, name, Bytes(300000, 'o'));
    const std::vector<Bytes> files = new_files();

    BackgroundFlush flush;
    const Result<std::uint64_t> result = unpack_entries(compressed(files).entries, folder, flush);
    EXPECT_TRUE(flush.wait());

    ASSERT_TRUE(static_cast<bool>(result)) << error_text(result.error());
    EXPECT_EQ(*result, total_size(files));
    for (std::size_t row = 0; row < kNames.size(); ++row)
        EXPECT_EQ(file_in(folder, kNames[row]), files[row]) << kNames[row];
}

struct DamageCase {
    std::size_t row;  // 1-based
    bool garbage;     // false: the stream is cut in half
};

TEST(Payload, StopsAtADamagedRowAndNamesIt) {
    const DamageCase cases[] = {{1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {4, true}};
    const std::vector<Bytes> files = new_files();
    for (const DamageCase& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + (c.garbage ? ", garbage" : ", cut short"));
        const std::string folder = fresh_folder("damaged");
        for (std::string_view name : kNames)
            put_file(folder, name, bytes_of("old " + std::string(name)));
        Table table = compressed(files);
        Bytes& stream = table.streams[c.row - 1];
        if (c.garbage) {
            stream = bytes_of("this is not a DEFLATE stream");
        } else {
            stream.resize(stream.size() / 2);
        }
        table.entries[c.row - 1].data = stream;

        BackgroundFlush flush;
        const Result<std::uint64_t> result = unpack_entries(table.entries, folder, flush);
        EXPECT_TRUE(flush.wait());

        ASSERT_FALSE(result);
        EXPECT_EQ(error_text(result.error()), damage_text(kNames[c.row - 1]));
        for (std::size_t row = 0; row < kNames.size(); ++row) {
            const Bytes expected = row + 1 < c.row ? files[row] : bytes_of("old " + std::string(kNames[row]));
            EXPECT_EQ(file_in(folder, kNames[row]), expected) << kNames[row];
        }
    }
}

TEST(Payload, ReportsARowThatCannotBeWritten) {
    const std::string folder = fresh_folder("locked");
    const std::vector<Bytes> files = new_files();
    put_file(folder, kNames[3], bytes_of("old"));
    // Held open without sharing, as by a host that was not stopped.
    UniqueHandle lock(CreateFileW(to_wide(join_path(folder, kNames[3])).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);

    BackgroundFlush flush;
    const Result<std::uint64_t> result = unpack_entries(compressed(files).entries, folder, flush);
    EXPECT_TRUE(flush.wait());

    ASSERT_FALSE(result);
    EXPECT_EQ(error_text(result.error()), "Couldn't write libstdc++-6.dll: " + os_error_text(ERROR_SHARING_VIOLATION));
    for (std::size_t row = 0; row < 3; ++row)
        EXPECT_EQ(file_in(folder, kNames[row]), files[row]) << kNames[row];
    EXPECT_FALSE(file_in(folder, kNames[4]).has_value());
    lock.reset();
    EXPECT_EQ(file_in(folder, kNames[3]), bytes_of("old"));

    // A folder that is not there: the first row already fails, with the bare file name.
    BackgroundFlush flush_none;
    const Result<std::uint64_t> missing =
        unpack_entries(compressed(files).entries, join_path(folder, "missing"), flush_none);
    EXPECT_TRUE(flush_none.wait());
    ASSERT_FALSE(missing);
    EXPECT_EQ(error_text(missing.error()), "Couldn't write Quillon Host.exe: " + os_error_text(ERROR_PATH_NOT_FOUND));
}

TEST(Payload, ReservedMemoryGrowsInPlaceAndMovesPastItsReservation) {
    // 64 KiB reserved and a file of a few hundred KiB: the decoder's doubling commits more of the
    // region and, past its end, moves to a larger one; the contents come through either way.
    const std::vector<Bytes> files = new_files();
    const Bytes& file = files[4];
    const Bytes stream = deflate_raw(file);
    ReservedBytes out(std::size_t{1} << 16);
    const std::optional<std::size_t> size = inflate_raw(stream, out);
    ASSERT_EQ(size, file.size());
    EXPECT_EQ(Bytes(out.data(), out.data() + *size), file);

    // In place while the reservation lasts: the start stays where it was.
    ReservedBytes roomy;
    const std::uint8_t* start = roomy.grow(4096);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(roomy.grow(std::size_t{64} << 20), start);
    EXPECT_EQ(roomy.grow(100), start);
}
