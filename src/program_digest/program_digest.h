// The setup program's digest of itself: SHA-512 over its own file, computed after the link and
// written into a 64-byte slot inside the program, so that the program can later tell whether a
// file is itself by hashing it and comparing with the slot.
//
// What is hashed: every byte of the file in order, except
//   - the slot's 64 bytes, which count as 64 zero bytes (they hold the digest);
//   - the checksum (4 bytes) and the certificate-table directory entry (8 bytes) in the optional
//     header, which signing rewrites;
//   - a certificate table and the up to 8 bytes of padding before it, when the table starts at
//     most 8 bytes after the end of the last section's file bytes, runs exactly to the end of the
//     file, is well-formed and no larger than kMaxCertificateTable. Only this place counts, never
//     wherever the directory entry points: an entry aimed at a section would otherwise leave code
//     out of the digest.
// So the program signed with Authenticode has the digest of the program before signing. Since the
// slot counts as zeros, a file is the program only when its slot also holds the digest
// (slot_bytes()); else any 64 bytes there would do.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crypto/sha512.h"

namespace quillon {

inline constexpr std::size_t kProgramDigestSize = 64;

// The largest certificate table taken for an Authenticode signature. One signature with its chain
// takes about 2 to 8 KiB, a dual signature with time stamps and their chains stays below 20 KiB;
// anything larger is not a signature of this program but bytes someone wants carried along.
inline constexpr std::uint64_t kMaxCertificateTable = 64 * 1024;

// What the slot holds until the build writes the digest over it; the build finds the slot by
// these bytes (tools/slot_pattern.h) and refuses a program that holds them anywhere else too.
inline constexpr std::array<std::uint8_t, kProgramDigestSize> kProgramDigestPattern = [] {
    constexpr char text[] = "[Quillon Host Setup: the SHA-512 of this program, stamped later]";
    static_assert(sizeof text - 1 == kProgramDigestSize);
    std::array<std::uint8_t, kProgramDigestSize> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(text[i]);
    return bytes;
}();

// Hashes a program file fed in order, in chunks of any size (one byte at a time works). The
// bytes up to the end of the headers are kept until the section table is known, which gives the
// slot's file offset and the end of the sections; after that nothing is kept. A possible
// certificate table is hashed as well and the digest from before it kept aside, so the choice
// between them waits until the table has been read to the end.
class ProgramHasher {
public:
    // `file_size` is the whole file's; `slot_rva` the slot's address in the image, less the
    // image base.
    ProgramHasher(std::uint64_t file_size, std::uint32_t slot_rva);

    void update(std::span<const std::uint8_t> chunk);

    // The digest, or nothing when the file is not a 64-bit PE image that this program could
    // be: malformed headers, sections beyond the end of the file, no read-only section bytes
    // at the slot's address, or other than `file_size` bytes fed. Called once.
    std::optional<Sha512Digest> finish();
    // The bytes the file holds in the slot, as fed; meaningful once finish() gave a digest.
    const std::array<std::uint8_t, kProgramDigestSize>& slot_bytes() const { return slot_bytes_; }

private:
    struct Layout {
        std::uint64_t checksum;  // file offsets of what is left out or zeroed
        std::uint64_t certificate_entry;
        std::uint64_t slot;
        std::uint64_t end_of_sections;
        std::optional<std::uint64_t> certificates;  // where a trailing table may start
    };
    // Reads the table entries that follow the sections as they stream past.
    class CertificateTable {
    public:
        CertificateTable(std::uint64_t start, std::uint64_t file_size) : entry_(start), file_size_(file_size) {}
        // `bytes` lie at file offset `at`, at or after the table's start, following the last ones.
        void take(std::uint64_t at, std::span<const std::uint8_t> bytes);
        bool complete() const { return well_formed_ && ended_; }

    private:
        std::uint64_t entry_;  // offset of the entry being read or next to be read
        std::uint64_t file_size_;
        std::array<std::uint8_t, 8> header_{};
        std::size_t header_filled_ = 0;
        bool well_formed_ = true;
        bool ended_ = false;
    };

    void take_headers(std::span<const std::uint8_t>& chunk);
    void consume(std::span<const std::uint8_t> bytes);

    std::uint64_t file_size_;
    std::uint32_t slot_rva_;
    std::uint64_t position_ = 0;
    bool failed_ = false;
    std::vector<std::uint8_t> headers_;
    std::uint64_t headers_needed_;
    std::optional<Layout> layout_;
    std::vector<std::uint64_t> cuts_;  // offsets where what is done with the bytes changes
    Sha512 sha_;
    std::optional<Sha512> before_certificates_;
    std::optional<CertificateTable> certificates_;
    std::array<std::uint8_t, kProgramDigestSize> slot_bytes_{};
};

// The digest of a whole file held in memory.
std::optional<Sha512Digest> program_digest(std::span<const std::uint8_t> file, std::uint32_t slot_rva);

// The image address (less the image base) of the 64 bytes at file offset `offset`, when they
// lie whole in a read-only section's loaded bytes of the 64-bit PE image `file`.
std::optional<std::uint32_t> slot_rva_at(std::span<const std::uint8_t> file, std::uint64_t offset);

}  // namespace quillon
