/*
 * Computes a digest of an x64 PE program, fed whole or in chunks, that leaves out what signing
 * rewrites. ProgramHasher gathers the headers first, asking for more bytes as each size field is
 * read, then fixes a Layout and a sorted list of cut points; consume splits each chunk at the cuts
 * so every piece is hashed, hashed as zeros or skipped. A well-formed certificate table that ends
 * the file also drops out of the result. slot_rva_at locates the slot by the same rules the hasher
 * applies.
 */
#include "program_digest/program_digest.h"

#include <algorithm>
#include <limits>

namespace quillon {

namespace {

constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kSectionWritable = 0x80000000;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint64_t kDosHeaderSize = 0x40;
constexpr std::uint64_t kChecksumOffset = 64;  // in the optional header
constexpr std::uint64_t kSizeOfHeadersOffset = 60;
constexpr std::uint64_t kDirectoryCountOffset = 108;
// Entry 4 of the data directories, which begin 112 bytes into a PE32+ optional header at 8 bytes
// each.
constexpr std::uint64_t kCertificateEntryOffset = 112 + 8 * 4;
constexpr std::uint64_t kCertificateEntrySize = 8;
// Far above what any linker writes; keeps a hostile header from making the hasher hold the file.
constexpr std::uint64_t kMaxHeaders = 1 << 20;
// Most bytes allowed between the end of the section data and the certificate table.
constexpr std::uint64_t kMaxPadding = 8;
constexpr std::uint16_t kCertificateRevision1 = 0x0100, kCertificateRevision2 = 0x0200;
constexpr std::uint16_t kLastCertificateType = 4;

// Little-endian reads that fail instead of reading past the end.
struct Bytes {
    std::span<const std::uint8_t> data;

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
    std::uint32_t loaded_size;  // the part of the file bytes the loader maps
    std::uint32_t raw_offset;
    bool writable;
};

struct Headers {
    std::uint64_t optional_header;
    std::uint64_t size_of_headers;
    std::uint32_t certificates_offset, certificates_size;
    std::vector<Section> sections;
    std::uint64_t end_of_sections;
};

// How many leading bytes of the file the headers take, as far as `prefix` tells: more than
// `prefix.size()` when it has to grow to tell, nothing when the file cannot be a PE image.
std::optional<std::uint64_t> headers_needed(Bytes prefix) {
    if (prefix.data.size() < kDosHeaderSize) return kDosHeaderSize;
    if (prefix.at<std::uint16_t>(0) != 0x5A4D) return std::nullopt;  // "MZ"
    // Bytes through SizeOfHeaders, which sits 60 bytes into the optional header that starts 24
    // past e_lfanew: e_lfanew 0x80 gives 128 + 24 + 60 + 4 = 216.
    const std::uint64_t through_size_field =
        std::uint64_t{*prefix.at<std::uint32_t>(0x3C)} + 24 + kSizeOfHeadersOffset + 4;
    if (through_size_field > kMaxHeaders) return std::nullopt;
    if (prefix.data.size() < through_size_field) return through_size_field;
    const std::uint32_t size_of_headers = *prefix.at<std::uint32_t>(through_size_field - 4);
    // SizeOfHeaders must at least cover the fields already read, or growing the prefix would never
    // settle.
    if (size_of_headers < through_size_field || size_of_headers > kMaxHeaders) return std::nullopt;
    return size_of_headers;
}

// `headers` is the file's first SizeOfHeaders bytes.
std::optional<Headers> read_headers(Bytes headers, std::uint64_t file_size) {
    const std::uint64_t pe = *headers.at<std::uint32_t>(0x3C);
    // An empty optional compares unequal to a value, so a signature or machine field lying past
    // the headers is refused too.
    if (headers.at<std::uint32_t>(pe) != 0x00004550 || headers.at<std::uint16_t>(pe + 4) != kMachineAmd64)
        return std::nullopt;  // "PE\0\0", x64
    const auto section_count = headers.at<std::uint16_t>(pe + 6);
    const auto optional_size = headers.at<std::uint16_t>(pe + 20);
    Headers h;
    h.optional_header = pe + 24;
    h.size_of_headers = headers.data.size();
    const std::uint64_t o = h.optional_header;
    const auto directory_count = headers.at<std::uint32_t>(o + kDirectoryCountOffset);
    const auto certificates_offset = headers.at<std::uint32_t>(o + kCertificateEntryOffset);
    const auto certificates_size = headers.at<std::uint32_t>(o + kCertificateEntryOffset + 4);
    // More than four directories are needed for the certificate entry to exist, and the optional
    // header must be long enough to hold it.
    if (!section_count || !optional_size || headers.at<std::uint16_t>(o) != kPe32PlusMagic || !directory_count ||
        *directory_count <= 4 || *optional_size < kCertificateEntryOffset + kCertificateEntrySize ||
        !certificates_offset || !certificates_size)
        return std::nullopt;
    h.certificates_offset = *certificates_offset;
    h.certificates_size = *certificates_size;
    const std::uint64_t table = o + *optional_size;
    // The whole section table must lie within the headers, which lets the loop below dereference
    // its reads unchecked.
    if (table + std::uint64_t{*section_count} * kSectionHeaderSize > h.size_of_headers) return std::nullopt;
    h.end_of_sections = h.size_of_headers;
    for (std::uint16_t i = 0; i < *section_count; ++i) {
        const std::uint64_t s = table + std::uint64_t{i} * kSectionHeaderSize;
        const std::uint32_t virtual_size = *headers.at<std::uint32_t>(s + 8), va = *headers.at<std::uint32_t>(s + 12);
        const std::uint32_t raw_size = *headers.at<std::uint32_t>(s + 16), raw = *headers.at<std::uint32_t>(s + 20);
        const std::uint32_t characteristics = *headers.at<std::uint32_t>(s + 36);
        if (raw_size == 0) continue;  // nothing in the file
        if (std::uint64_t{raw} + raw_size > file_size) return std::nullopt;
        h.end_of_sections = std::max(h.end_of_sections, std::uint64_t{raw} + raw_size);
        // File bytes beyond a section's virtual size are padding the loader does not map: raw
        // 0x200 with virtual 0x1A0 loads 0x1A0; a virtual size of 0 loads all raw bytes.
        const std::uint32_t loaded = virtual_size ? std::min(virtual_size, raw_size) : raw_size;
        h.sections.push_back({va, loaded, raw, (characteristics & kSectionWritable) != 0});
    }
    return h;
}

// The file offset of the slot at `rva`: all 64 bytes loaded from a read-only section's file
// bytes, after the headers.
std::optional<std::uint64_t> slot_offset(const Headers& h, std::uint32_t rva) {
    for (const Section& s : h.sections) {
        // The first section whose loaded bytes contain the address decides, even when the slot is
        // refused there.
        if (rva < s.virtual_address || rva - s.virtual_address >= s.loaded_size) continue;
        const std::uint32_t within = rva - s.virtual_address;
        const std::uint64_t offset = std::uint64_t{s.raw_offset} + within;
        // Example: loaded 0x1000 and within 0xFF0 leave 0x10 bytes, too few for the slot.
        if (s.writable || s.loaded_size - within < kProgramDigestSize || offset < h.size_of_headers)
            return std::nullopt;
        return offset;
    }
    return std::nullopt;
}

// The whole headers of a file held in memory.
std::optional<Headers> read_file_headers(std::span<const std::uint8_t> file) {
    std::uint64_t size = 0;
    // The prefix grows from 0 to 64, then through SizeOfHeaders, then to SizeOfHeaders, and stops
    // once the needed size equals what is held or exceeds the file.
    for (;;) {
        const auto needed = headers_needed(Bytes{file.first(size)});
        if (!needed || *needed > file.size()) return std::nullopt;
        if (*needed == size) return read_headers(Bytes{file.first(size)}, file.size());
        size = *needed;
    }
}

}  // namespace

ProgramHasher::ProgramHasher(std::uint64_t file_size, std::uint32_t slot_rva)
    : file_size_(file_size), slot_rva_(slot_rva), headers_needed_(kDosHeaderSize) {}

void ProgramHasher::update(std::span<const std::uint8_t> chunk) {
    if (failed_) return;
    // Refuses bytes beyond the declared size, counting those already hashed and those held as
    // headers: file 100, held 64, chunk 40 fails since only 36 remain.
    if (chunk.size() > file_size_ - std::min(file_size_, position_ + headers_.size())) {
        failed_ = true;
        return;
    }
    if (!layout_) take_headers(chunk);
    if (layout_ && !chunk.empty()) consume(chunk);
}

// Collects headers while headers_needed keeps asking for more, then fixes the layout and hashes
// the held bytes from position 0, as position_ stays 0 while gathering; chunk is left holding
// whatever follows the headers.
void ProgramHasher::take_headers(std::span<const std::uint8_t>& chunk) {
    while (!layout_ && !failed_ && !chunk.empty()) {
        const std::size_t take = std::min<std::uint64_t>(chunk.size(), headers_needed_ - headers_.size());
        headers_.insert(headers_.end(), chunk.begin(), chunk.begin() + take);
        chunk = chunk.subspan(take);
        if (headers_.size() < headers_needed_) return;
        const auto needed = headers_needed(Bytes{headers_});
        if (!needed || *needed > file_size_) {
            failed_ = true;
            return;
        }
        if (*needed > headers_.size()) {
            headers_needed_ = *needed;
            continue;
        }
        const auto h = read_headers(Bytes{headers_}, file_size_);
        const auto slot = h ? slot_offset(*h, slot_rva_) : std::nullopt;
        if (!slot) {
            failed_ = true;
            return;
        }
        Layout layout{h->optional_header + kChecksumOffset, h->optional_header + kCertificateEntryOffset, *slot,
                      h->end_of_sections, std::nullopt};
        const std::uint64_t table = h->certificates_offset;
        // The table leaves the digest only when it is nonempty, within the limit, starts at most 8
        // bytes after the section data and ends the file: sections ending at 0x5000 with a
        // 0x1000-byte table at 0x5008 need a file of 0x6008 bytes.
        if (h->certificates_size != 0 && h->certificates_size <= kMaxCertificateTable && table >= h->end_of_sections &&
            table - h->end_of_sections <= kMaxPadding && table + h->certificates_size == file_size_) {
            layout.certificates = table;
            certificates_.emplace(table, file_size_);
        }
        // Every offset where hashing changes; sorted so consume finds the next one by binary
        // search, and duplicates do no harm.
        cuts_ = {layout.checksum,
                 layout.checksum + 4,
                 layout.certificate_entry,
                 layout.certificate_entry + kCertificateEntrySize,
                 layout.slot,
                 layout.slot + kProgramDigestSize,
                 layout.end_of_sections,
                 layout.certificates.value_or(layout.end_of_sections)};
        std::sort(cuts_.begin(), cuts_.end());
        layout_ = layout;
        // Moving out and clearing leaves headers_ empty, so update's remaining-size check then
        // counts position_ alone.
        const std::vector<std::uint8_t> held = std::move(headers_);
        headers_.clear();
        consume(held);
    }
}

void ProgramHasher::consume(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, kProgramDigestSize> kZeros{};
    const Layout& l = *layout_;
    auto within = [this](std::uint64_t start, std::uint64_t size) {
        return position_ >= start && position_ - start < size;
    };
    while (!bytes.empty()) {
        // Copies the hash state once, exactly at the end of the section data, which is a cut, so
        // finish can return a digest without the padding and certificates.
        if (certificates_ && position_ == l.end_of_sections && !before_certificates_) before_certificates_ = sha_;
        const auto next_cut = std::upper_bound(cuts_.begin(), cuts_.end(), position_);
        const std::uint64_t limit = next_cut == cuts_.end() ? std::numeric_limits<std::uint64_t>::max() : *next_cut;
        const std::span<const std::uint8_t> piece =
            bytes.first(std::min<std::uint64_t>(bytes.size(), limit - position_));
        if (within(l.checksum, 4) || within(l.certificate_entry, kCertificateEntrySize)) {
            // left out: signing rewrites them
        } else if (within(l.slot, kProgramDigestSize)) {
            // Hashed as zeros so the digest does not depend on what the slot holds; its real bytes
            // are kept aside.
            sha_.update(std::span(kZeros).first(piece.size()));
            std::copy(piece.begin(), piece.end(), slot_bytes_.begin() + (position_ - l.slot));
        } else {
            sha_.update(piece);
        }
        // Certificate bytes still go into the running hash; the table parser only checks their
        // structure.
        if (certificates_ && l.certificates && position_ >= *l.certificates) certificates_->take(position_, piece);
        position_ += piece.size();
        bytes = bytes.subspan(piece.size());
    }
}

void ProgramHasher::CertificateTable::take(std::uint64_t at, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && well_formed_ && !ended_) {
        if (at < entry_) {  // the rest of an entry, or the padding after it
            const std::size_t skip = std::min<std::uint64_t>(bytes.size(), entry_ - at);
            at += skip;
            bytes = bytes.subspan(skip);
            continue;
        }
        const std::size_t n = std::min(bytes.size(), header_.size() - header_filled_);
        std::copy_n(bytes.begin(), n, header_.begin() + header_filled_);
        header_filled_ += n;
        at += n;
        bytes = bytes.subspan(n);
        if (header_filled_ < header_.size()) continue;
        const Bytes header{header_};
        const std::uint32_t length = *header.at<std::uint32_t>(0);
        const std::uint16_t revision = *header.at<std::uint16_t>(4), type = *header.at<std::uint16_t>(6);
        // An entry must be at least a header long, fit in the file, carry one of the two accepted
        // revisions and a type from 1 to 4; one bad entry stops all parsing.
        if (length < header_.size() || length > file_size_ - entry_ ||
            (revision != kCertificateRevision1 && revision != kCertificateRevision2) || type == 0 ||
            type > kLastCertificateType) {
            well_formed_ = false;
            return;
        }
        // Each entry starts on an 8-byte boundary after the one before it.
        const std::uint64_t next = entry_ + ((std::uint64_t{length} + 7) & ~std::uint64_t{7});
        header_filled_ = 0;
        // Example: a length of 0x1234 rounds to 0x1238; an entry reaching the file's end finishes
        // the table.
        if (next >= file_size_) ended_ = true;
        entry_ = next;
    }
}

std::optional<Sha512Digest> ProgramHasher::finish() {
    // Nothing unless the headers parsed and exactly file_size bytes were fed.
    if (failed_ || !layout_ || position_ != file_size_) return std::nullopt;
    // The digest stops at the section data only when the table parser reports it complete;
    // otherwise every hashed byte counts.
    if (certificates_ && certificates_->complete() && before_certificates_) return before_certificates_->finish();
    return sha_.finish();
}

std::optional<Sha512Digest> program_digest(std::span<const std::uint8_t> file, std::uint32_t slot_rva) {
    ProgramHasher hasher(file.size(), slot_rva);
    hasher.update(file);
    return hasher.finish();
}

std::optional<std::uint32_t> slot_rva_at(std::span<const std::uint8_t> file, std::uint64_t offset) {
    const std::optional<Headers> h = read_file_headers(file);
    if (!h) return std::nullopt;
    for (const Section& s : h->sections) {
        // The section whose loaded bytes hold the offset gives the address; later sections are not
        // tried if the slot is refused there.
        if (offset < s.raw_offset || offset - s.raw_offset >= s.loaded_size) continue;
        const auto rva = static_cast<std::uint32_t>(s.virtual_address + (offset - s.raw_offset));
        // The same test the hasher applies, so that the program's own check finds the same bytes.
        if (slot_offset(*h, rva) != offset) return std::nullopt;
        return rva;
    }
    return std::nullopt;
}

}  // namespace quillon
