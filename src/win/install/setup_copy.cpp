/*
 * Decides whether a PE32+ file on disk is the same program as an image the loader has mapped into
 * memory. It parses the file's headers into a Layout and reads the base-relocation table into a
 * sorted list of 64-bit fixup addresses. It then compares the headers and each non-writable
 * section byte for byte, letting only the recorded image base and the relocated values differ by
 * the load delta. Finally the file must end where its sections end, or where a certificate table
 * placed right after them ends.
 */
#include "win/install/setup_copy.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quillon {

namespace {

constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kSectionWritable = 0x80000000;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::size_t kImageBaseOffset = 24;  // in the optional header
constexpr std::size_t kCertificateDirectory = 4;
constexpr std::size_t kRelocationDirectory = 5;
constexpr unsigned kRelocationAbsolute = 0;
constexpr unsigned kRelocationDir64 = 10;

// Little-endian reads that fail instead of reading past the end.
struct Bytes {
    std::span<const std::uint8_t> data;

    // Reads sizeof(T) bytes, least significant first. The bounds test subtracts instead of adding,
    // so a huge offset cannot wrap. Example: bytes 4D 5A at offset 0 give 0x5A4D as a uint16.
    template <typename T>
    std::optional<T> at(std::uint64_t offset) const {
        if (offset > data.size() || data.size() - offset < sizeof(T)) return std::nullopt;
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<T>(static_cast<T>(data[offset + i]) << (8 * i));
        return value;
    }
};

struct Section {
    std::uint32_t virtual_address;
    std::uint32_t virtual_size;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
    std::uint32_t characteristics;
};

// The header facts used later. The relocation and certificate fields stay zero when the directory
// table is too short to hold those entries.
struct Layout {
    std::uint64_t optional_header;
    std::uint64_t image_base;
    std::uint32_t size_of_image;
    std::uint32_t size_of_headers;
    std::uint32_t relocations_rva = 0, relocations_size = 0;
    std::uint32_t certificates_offset = 0, certificates_size = 0;
    std::vector<Section> sections;
};

std::optional<Layout> read_layout(const Bytes& file) {
    if (file.at<std::uint16_t>(0) != 0x5A4D) return std::nullopt;  // "MZ"
    const auto pe = file.at<std::uint32_t>(0x3C);
    if (!pe || file.at<std::uint32_t>(*pe) != 0x00004550) return std::nullopt;  // "PE\0\0"
    const auto section_count = file.at<std::uint16_t>(*pe + 6);
    const auto optional_size = file.at<std::uint16_t>(*pe + 20);
    Layout layout;
    layout.optional_header = std::uint64_t{*pe} + 24;
    const std::uint64_t o = layout.optional_header;
    const auto magic = file.at<std::uint16_t>(o);
    const auto image_base = file.at<std::uint64_t>(o + kImageBaseOffset);
    const auto size_of_image = file.at<std::uint32_t>(o + 56);
    const auto size_of_headers = file.at<std::uint32_t>(o + 60);
    // In the PE32+ optional header, offsets 56, 60 and 108 hold SizeOfImage, SizeOfHeaders and
    // NumberOfRvaAndSizes, and the data directories start at 112.
    const auto directory_count = file.at<std::uint32_t>(o + 108);
    if (!section_count || !optional_size || magic != kPe32PlusMagic || !image_base || !size_of_image ||
        !size_of_headers || !directory_count)
        return std::nullopt;
    layout.image_base = *image_base;
    layout.size_of_image = *size_of_image;
    layout.size_of_headers = *size_of_headers;
    auto directory = [&](std::size_t index, std::uint32_t& address, std::uint32_t& size) {
        // A directory beyond the declared count counts as absent and keeps its zero defaults; it
        // does not fail the parse.
        if (index >= *directory_count) return true;
        // Each directory entry is 8 bytes, address then size. For example, index 5 reads o + 152
        // and o + 156.
        const auto a = file.at<std::uint32_t>(o + 112 + 8 * index), s = file.at<std::uint32_t>(o + 116 + 8 * index);
        if (!a || !s) return false;
        address = *a;
        size = *s;
        return true;
    };
    if (!directory(kRelocationDirectory, layout.relocations_rva, layout.relocations_size) ||
        !directory(kCertificateDirectory, layout.certificates_offset, layout.certificates_size))
        return std::nullopt;
    const std::uint64_t table = o + *optional_size;
    // The section table must lie wholly inside the headers, which are later compared byte for
    // byte. For example, 5 sections starting at 0x188 need size_of_headers of at least 0x188 + 200
    // = 0x250.
    if (table + std::uint64_t{*section_count} * kSectionHeaderSize > layout.size_of_headers) return std::nullopt;
    for (std::uint16_t i = 0; i < *section_count; ++i) {
        const std::uint64_t s = table + std::uint64_t{i} * kSectionHeaderSize;
        const auto vsize = file.at<std::uint32_t>(s + 8), va = file.at<std::uint32_t>(s + 12);
        const auto raw_size = file.at<std::uint32_t>(s + 16), raw_offset = file.at<std::uint32_t>(s + 20);
        const auto characteristics = file.at<std::uint32_t>(s + 36);
        if (!vsize || !va || !raw_size || !raw_offset || !characteristics) return std::nullopt;
        layout.sections.push_back({*va, *vsize, *raw_size, *raw_offset, *characteristics});
    }
    return layout;
}

// The file offset of an address of the image, where some section's file bytes hold it.
std::optional<std::uint64_t> file_offset(const Layout& layout, std::uint32_t rva) {
    for (const Section& s : layout.sections)
        if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size)
            return std::uint64_t{s.raw_offset} + (rva - s.virtual_address);
    return std::nullopt;
}

// The image addresses of the 64-bit values the loader adjusts; nothing when the table holds
// anything this program's images do not, which then cannot be proven.
std::optional<std::vector<std::uint32_t>> relocated_addresses(const Bytes& file, const Layout& layout) {
    std::vector<std::uint32_t> addresses;
    if (layout.relocations_size == 0) return addresses;
    const auto start = file_offset(layout, layout.relocations_rva);
    if (!start) return std::nullopt;
    std::uint64_t at = *start;
    const std::uint64_t end = *start + layout.relocations_size;
    while (at < end) {
        const auto page = file.at<std::uint32_t>(at), block_size = file.at<std::uint32_t>(at + 4);
        // Each block has an 8-byte header, holding the page address and the block's total size,
        // followed by 2-byte entries. A block that is too small, has an odd size or runs past the
        // table rejects the file.
        if (!page || !block_size || *block_size < 8 || *block_size % 2 != 0 || at + *block_size > end)
            return std::nullopt;
        for (std::uint64_t entry = at + 8; entry < at + *block_size; entry += 2) {
            const std::uint16_t value = *file.at<std::uint16_t>(entry);
            // The top 4 bits are the type and the low 12 bits the offset in the page. For example,
            // 0xA018 on page 0x3000 gives type 10 and address 0x3018.
            const unsigned type = value >> 12;
            if (type == kRelocationAbsolute) continue;
            if (type != kRelocationDir64) return std::nullopt;
            addresses.push_back(*page + (value & 0xFFFu));
        }
        at += *block_size;
    }
    // Sorted so that section_matches can find a section's first fixup with lower_bound and walk
    // forward.
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

// The file's bytes as the loader leaves them in memory at `delta` from the preferred base.
bool section_matches(const Bytes& file, std::span<const std::uint8_t> image, const Section& s,
                     const std::vector<std::uint32_t>& relocated, std::uint64_t delta) {
    // A virtual size of 0 means the section maps its raw size. Only the smaller of the mapped and
    // raw sizes comes from the file.
    const std::uint32_t mapped = s.virtual_size ? s.virtual_size : s.raw_size;
    const std::uint32_t from_file = std::min(mapped, s.raw_size);
    if (s.virtual_address > image.size() || image.size() - s.virtual_address < mapped) return false;
    if (s.raw_offset > file.data.size() || file.data.size() - s.raw_offset < from_file) return false;
    const std::uint8_t* in_file = file.data.data() + s.raw_offset;
    const std::uint8_t* in_image = image.data() + s.virtual_address;
    // The part of the section beyond its file bytes is zero-filled by the loader.
    if (std::any_of(in_image + from_file, in_image + mapped, [](std::uint8_t b) { return b != 0; })) return false;

    std::uint32_t checked = 0;
    auto fixup = std::lower_bound(relocated.begin(), relocated.end(), s.virtual_address);
    // Walks the fixups in the file-backed part. For each one it compares the plain bytes before
    // it, then the 8-byte value shifted by delta. For example, with a delta of 0x10000 a file
    // value of 0x140001000 must read 0x140011000 in memory.
    for (; fixup != relocated.end() && *fixup - s.virtual_address < from_file; ++fixup) {
        const std::uint32_t at = *fixup - s.virtual_address;
        if (at < checked || from_file - at < 8) return false;  // overlapping or cut off: not ours
        if (!std::equal(in_file + checked, in_file + at, in_image + checked)) return false;
        const Bytes file_bytes{{in_file + at, 8}}, image_bytes{{in_image + at, 8}};
        if (*file_bytes.at<std::uint64_t>(0) + delta != *image_bytes.at<std::uint64_t>(0)) return false;
        checked = at + 8;
    }
    return std::equal(in_file + checked, in_file + from_file, in_image + checked);
}

}  // namespace

bool is_running_image(std::span<const std::uint8_t> file_bytes, std::span<const std::uint8_t> image,
                      std::uint64_t image_address) {
    const Bytes file{file_bytes};
    const std::optional<Layout> layout = read_layout(file);
    if (!layout || layout->size_of_image != image.size() || layout->size_of_headers > file_bytes.size() ||
        layout->size_of_headers > image.size())
        return false;
    // Unsigned wraparound also covers an image loaded below its preferred base, because adding
    // delta back wraps the same way.
    const std::uint64_t delta = image_address - layout->image_base;

    // Headers: the same, except that the loader may record where it put the image.
    const std::size_t base_at = layout->optional_header + kImageBaseOffset;
    if (!std::equal(file_bytes.begin(), file_bytes.begin() + base_at, image.begin())) return false;
    const auto mapped_base = Bytes{image}.at<std::uint64_t>(base_at);
    if (mapped_base != layout->image_base && mapped_base != image_address) return false;
    if (!std::equal(file_bytes.begin() + base_at + 8, file_bytes.begin() + layout->size_of_headers,
                    image.begin() + base_at + 8))
        return false;

    const auto relocated = relocated_addresses(file, *layout);
    if (!relocated) return false;
    // end_of_sections tracks the farthest raw byte any section uses, starting from the end of the
    // headers. It counts writable sections even though they are not compared.
    std::uint64_t end_of_sections = layout->size_of_headers;
    for (const Section& s : layout->sections) {
        if (s.raw_size) end_of_sections = std::max(end_of_sections, std::uint64_t{s.raw_offset} + s.raw_size);
        // Writable sections may have changed since loading, so they are not compared.
        if (s.characteristics & kSectionWritable) continue;
        if (!section_matches(file, image, s, *relocated, delta)) return false;
    }
    // Nothing rides along after the image but a signature.
    std::uint64_t end_of_file = end_of_sections;
    // A certificate table counts only if it starts at the end of the sections or less than 8 bytes
    // after it. For example, sections ending at 0x5A03 allow a table starting at 0x5A08.
    if (layout->certificates_size && layout->certificates_offset >= end_of_sections &&
        layout->certificates_offset - end_of_sections < 8)
        end_of_file = std::uint64_t{layout->certificates_offset} + layout->certificates_size;
    return file_bytes.size() == end_of_file;
}

}  // namespace quillon
