#include "program_digest/program_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace quillon;

namespace {

// A small 64-bit PE file: headers, code and constants, each section with slack after its
// loaded bytes, the slot among the constants. Every byte that no field needs holds a value of
// its own, so that no change can go unnoticed by happening to write what was there.
constexpr std::uint32_t kPe = 0x80, kOptional = kPe + 24, kSectionTable = kOptional + 240, kHeaders = 0x400;
constexpr std::uint32_t kCodeRva = 0x1000, kCodeRaw = 0x400, kCodeLoaded = 0x150;
constexpr std::uint32_t kDataRva = 0x2000, kDataRaw = 0x600, kDataLoaded = 0x180;
constexpr std::uint32_t kRawSize = 0x200, kFileSize = 0x800;
constexpr std::uint32_t kSlotRva = kDataRva + 0x40, kSlotOffset = kDataRaw + 0x40;
constexpr std::uint32_t kChecksum = kOptional + 64, kCertificateEntry = kOptional + 144;

using File = std::vector<std::uint8_t>;

void put16(File& b, std::size_t at, std::uint16_t v) {
    std::memcpy(&b[at], &v, 2);
}
void put32(File& b, std::size_t at, std::uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}

void put_section(File& f, int index, std::uint32_t rva, std::uint32_t loaded, std::uint32_t raw,
                 std::uint32_t characteristics) {
    const std::size_t s = kSectionTable + 40 * index;
    put32(f, s + 8, loaded);
    put32(f, s + 12, rva);
    put32(f, s + 16, kRawSize);
    put32(f, s + 20, raw);
    put32(f, s + 36, characteristics);
}

// Moves the section table to follow an optional header of `size` bytes.
void set_optional_size(File& f, std::uint16_t size) {
    std::memmove(&f[kOptional + size], &f[kSectionTable], 80);
    put16(f, kPe + 20, size);
}

File program_file() {
    File f(kFileSize);
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) + 1);
    f[0] = 'M';
    f[1] = 'Z';
    put32(f, 0x3C, kPe);
    put32(f, kPe, 0x00004550);
    put16(f, kPe + 4, 0x8664);
    put16(f, kPe + 6, 2);
    put16(f, kPe + 20, 240);
    put16(f, kOptional, 0x20B);
    put32(f, kOptional + 60, kHeaders);
    put32(f, kChecksum, 0);
    put32(f, kOptional + 108, 16);
    put32(f, kCertificateEntry, 0);
    put32(f, kCertificateEntry + 4, 0);
    put_section(f, 0, kCodeRva, kCodeLoaded, kCodeRaw, 0x60000020);
    put_section(f, 1, kDataRva, kDataLoaded, kDataRaw, 0x40000040);
    return f;
}

// What the digest is meant to be, written out plainly: the bytes before `tail_from`, with the
// slot (at file offset `slot`) as zeros and the checksum and certificate entry taken out.
Sha512Digest expected_digest(const File& f, std::size_t tail_from, std::size_t slot = kSlotOffset) {
    File message;
    for (std::size_t i = 0; i < tail_from; ++i) {
        if ((i >= kChecksum && i < kChecksum + 4) || (i >= kCertificateEntry && i < kCertificateEntry + 8)) continue;
        message.push_back(i >= slot && i < slot + 64 ? 0 : f[i]);
    }
    return sha512(message);
}

// One certificate table entry as Authenticode writes it: length, revision 2.0, signed data.
void append_entry(File& f, std::uint32_t body, std::uint16_t revision = 0x0200, std::uint16_t type = 2) {
    const std::size_t at = f.size();
    f.resize(at + ((8 + body + 7) & ~7u), 0xA5);
    put32(f, at, 8 + body);
    put16(f, at + 4, revision);
    put16(f, at + 6, type);
}

// The program signed: a new checksum, `padding` bytes, the table, the directory entry naming it.
File signed_file(std::size_t padding, std::initializer_list<std::uint32_t> bodies = {300}) {
    File f = program_file();
    put32(f, kChecksum, 0x0001D2F3);
    f.resize(f.size() + padding, 0x5C);
    const std::size_t table = f.size();
    for (const std::uint32_t body : bodies)
        append_entry(f, body);
    put32(f, kCertificateEntry, static_cast<std::uint32_t>(table));
    put32(f, kCertificateEntry + 4, static_cast<std::uint32_t>(f.size() - table));
    return f;
}

// The program signed with one entry of exactly `length` bytes, ending the file unpadded.
File signed_with_one_entry_of(std::uint32_t length) {
    File f = program_file();
    f.resize(kFileSize + length, 0xA5);
    put32(f, kFileSize, length);
    put16(f, kFileSize + 4, 0x0200);
    put16(f, kFileSize + 6, 2);
    put32(f, kCertificateEntry, kFileSize);
    put32(f, kCertificateEntry + 4, length);
    return f;
}

// The program with headers of `headers` bytes: the sections' file bytes move up by as much.
File with_headers_of(std::uint32_t headers) {
    File f = program_file();
    const std::uint32_t shift = headers - kHeaders;
    f.insert(f.begin() + kHeaders, shift, 0x6B);
    put32(f, kOptional + 60, headers);
    put32(f, kSectionTable + 20, kCodeRaw + shift);
    put32(f, kSectionTable + 40 + 20, kDataRaw + shift);
    return f;
}

std::optional<Sha512Digest> in_chunks(const File& f, std::size_t chunk, std::uint32_t slot_rva = kSlotRva) {
    ProgramHasher hasher(f.size(), slot_rva);
    for (std::size_t at = 0; at < f.size(); at += chunk)
        hasher.update(std::span(f).subspan(at, std::min(chunk, f.size() - at)));
    return hasher.finish();
}

}  // namespace

TEST(ProgramDigest, LeavesOutExactlyTheSlotTheChecksumAndTheCertificateEntry) {
    const File file = program_file();
    const auto digest = program_digest(file, kSlotRva);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, expected_digest(file, file.size()));
    // Every single byte, flipped: the same digest in the three places, another (or none, for a
    // header field the file cannot do without) everywhere else, headers and slack included.
    for (std::size_t i = 0; i < file.size(); ++i) {
        File changed = file;
        changed[i] ^= 0x41;
        const bool left_out = (i >= kSlotOffset && i < kSlotOffset + 64) || (i >= kChecksum && i < kChecksum + 4) ||
                              (i >= kCertificateEntry && i < kCertificateEntry + 8);
        if (left_out)
            EXPECT_EQ(program_digest(changed, kSlotRva), digest) << "byte " << i;
        else
            EXPECT_NE(program_digest(changed, kSlotRva), digest) << "byte " << i;
    }
}

TEST(ProgramDigest, BytesAfterTheSectionsCountUnlessTheyAreATrailingCertificateTable) {
    const File unsigned_file = program_file();
    const Sha512Digest unsigned_digest = *program_digest(unsigned_file, kSlotRva);
    struct Case {
        const char* what;
        File file;
        bool left_out;
    };
    auto with = [](File f, auto change) {
        change(f);
        return f;
    };
    const Case cases[] = {
        {"a table right after the sections", signed_file(0), true},
        {"a table after 7 bytes of padding", signed_file(7), true},
        {"a table after 8 bytes of padding", signed_file(8), true},
        {"a table of two entries", signed_file(0, {100, 53}), true},
        {"a table after 9 bytes of padding", signed_file(9), false},
        {"bytes that are no table", with(program_file(), [](File& f) { f.resize(f.size() + 24, 0x11); }), false},
        {"a table of an unknown revision", with(signed_file(0), [](File& f) { put16(f, kFileSize + 4, 0x0300); }),
         false},
        {"a table of revision 1.0", with(signed_file(0), [](File& f) { put16(f, kFileSize + 4, 0x0100); }), true},
        {"a table whose first entry is only its header", signed_file(0, {0, 300}), true},
        {"a table of type 0", with(signed_file(0), [](File& f) { put16(f, kFileSize + 6, 0); }), false},
        {"a table of type 1", with(signed_file(0), [](File& f) { put16(f, kFileSize + 6, 1); }), true},
        {"a table of the last known type", with(signed_file(0), [](File& f) { put16(f, kFileSize + 6, 4); }), true},
        {"a table of the first unknown type", with(signed_file(0), [](File& f) { put16(f, kFileSize + 6, 5); }), false},
        {"a table of an unknown type", with(signed_file(0), [](File& f) { put16(f, kFileSize + 6, 9); }), false},
        {"an entry shorter than its header", with(signed_file(0), [](File& f) { put32(f, kFileSize, 4); }), false},
        {"an entry past the end of the file", with(signed_file(0), [](File& f) { put32(f, kFileSize, 316); }), false},
        {"bytes after the table's last entry",
         with(signed_file(0),
              [](File& f) {
                  f.resize(f.size() + 16, 0x22);
                  put32(f, kCertificateEntry + 4, static_cast<std::uint32_t>(f.size() - kFileSize));
              }),
         false},
        {"a directory entry that stops short of the end",
         with(signed_file(0), [](File& f) { put32(f, kCertificateEntry + 4, 8); }), false},
        {"a table that no directory entry names", with(signed_file(0), [](File& f) { put32(f, kCertificateEntry, 0); }),
         false},
        // Megabytes carried along as a "signature" would make any file the program.
        {"a table of the largest size a signature is given", signed_with_one_entry_of(kMaxCertificateTable), true},
        {"a table one byte larger", signed_with_one_entry_of(kMaxCertificateTable + 1), false},
    };
    for (const Case& c : cases) {
        const auto digest = program_digest(c.file, kSlotRva);
        ASSERT_TRUE(digest) << c.what;
        if (c.left_out) {
            EXPECT_EQ(*digest, unsigned_digest) << c.what;
        } else {
            EXPECT_NE(*digest, unsigned_digest) << c.what;
            EXPECT_EQ(*digest, expected_digest(c.file, c.file.size())) << c.what;
        }
    }
    // A change inside a table that is left out does not count; past the sections where no table
    // is left out, it does.
    File table_changed = signed_file(7);
    table_changed.back() ^= 1;
    table_changed[kFileSize + 3] ^= 1;  // padding
    EXPECT_EQ(program_digest(table_changed, kSlotRva), unsigned_digest);
    const File no_table = cases[5].file;
    File trailer_changed = no_table;
    trailer_changed.back() ^= 1;
    EXPECT_NE(program_digest(trailer_changed, kSlotRva), program_digest(no_table, kSlotRva));
    // Uninitialised data, a section with no file bytes, moves the end of the sections nowhere,
    // whatever offset it names.
    auto add_empty_section = [](File& f) {
        put16(f, kPe + 6, 3);
        put32(f, kSectionTable + 80 + 8, 0x400);
        put32(f, kSectionTable + 80 + 12, 0x3000);
        put32(f, kSectionTable + 80 + 16, 0);
        put32(f, kSectionTable + 80 + 20, 0xFFFFF000);
    };
    const auto with_empty_section = program_digest(with(program_file(), add_empty_section), kSlotRva);
    ASSERT_TRUE(with_empty_section);
    EXPECT_EQ(program_digest(with(signed_file(0), add_empty_section), kSlotRva), with_empty_section);
}

TEST(ProgramDigest, ACertificateEntryAimedIntoASectionLeavesNothingOut) {
    // The constants' file bytes begin like a table entry that runs on over 16 bytes after the
    // sections to the end of the file, and the directory entry names it.
    File file = program_file();
    file.resize(kFileSize + 16, 0x44);
    put32(file, kDataRaw, kRawSize + 16);
    put16(file, kDataRaw + 4, 0x0200);
    put16(file, kDataRaw + 6, 2);
    put32(file, kCertificateEntry, kDataRaw);
    put32(file, kCertificateEntry + 4, kRawSize + 16);
    const auto digest = program_digest(file, kSlotRva);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, expected_digest(file, file.size()));
    for (const std::size_t at : {kDataRaw + 0x100, kFileSize + 8}) {
        File changed = file;
        changed[at] ^= 1;
        EXPECT_NE(program_digest(changed, kSlotRva), digest) << at;
    }
}

TEST(ProgramDigest, AnyChunkingGivesTheWholeFilesDigest) {
    File not_a_table = program_file();
    not_a_table.resize(kFileSize + 40, 0x33);
    File bad_table = signed_file(3);
    put16(bad_table, kFileSize + 3 + 6, 7);
    // Entries of no body and of a few bytes put the entry headers at every split of the chunks.
    const File files[] = {program_file(), signed_file(0), signed_file(5, {64, 1, 200}), signed_file(2, {0, 5, 0, 300}),
                          not_a_table,    bad_table};
    for (const File& file : files) {
        const auto whole = program_digest(file, kSlotRva);
        ASSERT_TRUE(whole);
        for (const std::size_t chunk : {1, 3, 7, 63, 64, 65, 127, 1000, 4096})
            EXPECT_EQ(in_chunks(file, chunk), whole) << "chunks of " << chunk << ", file of " << file.size();
    }
    // An empty chunk changes nothing.
    ProgramHasher hasher(kFileSize, kSlotRva);
    const File file = program_file();
    hasher.update({});
    hasher.update(std::span(file).first(10));
    hasher.update({});
    hasher.update(std::span(file).subspan(10));
    EXPECT_EQ(hasher.finish(), program_digest(file, kSlotRva));
}

// The digest counts the slot as zeros, so the slot's own bytes are handed back for the caller to
// compare with the digest it expects there; split anywhere, they come back whole.
TEST(ProgramDigest, HandsBackTheSlotsBytesWhereverTheChunksSplitThem) {
    const File file = program_file();
    const std::array<std::uint8_t, 64> expected = [&] {
        std::array<std::uint8_t, 64> bytes{};
        std::copy_n(file.begin() + kSlotOffset, 64, bytes.begin());
        return bytes;
    }();
    for (const std::size_t chunk : {1, 3, 63, 64, 65, 4096}) {
        ProgramHasher hasher(file.size(), kSlotRva);
        for (std::size_t at = 0; at < file.size(); at += chunk)
            hasher.update(std::span(file).subspan(at, std::min(chunk, file.size() - at)));
        ASSERT_TRUE(hasher.finish());
        EXPECT_EQ(hasher.slot_bytes(), expected) << "chunks of " << chunk;
    }
}

// The edges on the accepted side of the bounds that the cases below refuse; the build's search for
// the slot draws the same ones.
TEST(ProgramDigest, ADigestForWhatIsJustWithinTheBounds) {
    struct Case {
        const char* what;
        void (*change)(File&);
        std::uint32_t slot_rva, slot_offset;
    };
    const Case cases[] = {
        {"exactly five directories, the certificates' the last", [](File& f) { put32(f, kOptional + 108, 5); },
         kSlotRva, kSlotOffset},
        {"the slot ending where the loaded bytes end", [](File&) {}, kDataRva + kDataLoaded - 64,
         kDataRaw + kDataLoaded - 64},
        {"the slot starting where the headers end", [](File&) {}, kCodeRva, kHeaders},
        {"an optional header just long enough for the certificate entry",
         [](File& f) { set_optional_size(f, 144 + 8); }, kSlotRva, kSlotOffset},
        {"headers ending with the section table", [](File& f) { put32(f, kOptional + 60, kSectionTable + 80); },
         kSlotRva, kSlotOffset},
        // A section's loaded bytes may end where the next one's addresses begin.
        {"the slot at the start of a section right after another",
         [](File& f) { put32(f, kSectionTable + 40 + 12, kCodeRva + kCodeLoaded); }, kCodeRva + kCodeLoaded, kDataRaw},
        {"the slot at the start of a section whose file bytes follow another's loaded ones",
         [](File& f) { put32(f, kSectionTable + 40 + 20, kCodeRaw + kCodeLoaded); }, kDataRva, kCodeRaw + kCodeLoaded},
        {"the slot's section with every flag but the writable one",
         [](File& f) { put32(f, kSectionTable + 40 + 36, 0x7FFFFFFF); }, kSlotRva, kSlotOffset},
    };
    for (const Case& c : cases) {
        File file = program_file();
        c.change(file);
        EXPECT_EQ(program_digest(file, c.slot_rva), expected_digest(file, file.size(), c.slot_offset)) << c.what;
        EXPECT_EQ(in_chunks(file, 5, c.slot_rva), expected_digest(file, file.size(), c.slot_offset)) << c.what;
        EXPECT_EQ(slot_rva_at(file, c.slot_offset), c.slot_rva) << c.what;
    }
}

// Headers are held until the section table is read, so a header claiming more than any linker
// writes is refused rather than held.
TEST(ProgramDigest, HoldsHeadersOfUpToAMebibyte) {
    constexpr std::uint32_t kLargestHeaders = 1 << 20;
    const File largest = with_headers_of(kLargestHeaders);
    const std::uint32_t slot = kSlotOffset + (kLargestHeaders - kHeaders);
    EXPECT_EQ(program_digest(largest, kSlotRva), expected_digest(largest, largest.size(), slot));
    EXPECT_EQ(slot_rva_at(largest, slot), kSlotRva);
    const File larger = with_headers_of(kLargestHeaders + 0x200);
    EXPECT_FALSE(program_digest(larger, kSlotRva));
    EXPECT_FALSE(in_chunks(larger, 4096));
    EXPECT_FALSE(slot_rva_at(larger, slot + 0x200));
}

TEST(ProgramDigest, NoDigestForWhatCannotBeThisProgram) {
    struct Case {
        const char* what;
        void (*change)(File&);
        std::uint32_t slot_rva = kSlotRva;
    };
    const Case cases[] = {
        {"nothing at all", [](File& f) { f.clear(); }},
        {"less than a DOS header", [](File& f) { f.resize(0x3F); }},
        {"no MZ", [](File& f) { f[0] = 'X'; }},
        {"headers far past the end", [](File& f) { put32(f, 0x3C, 0xFFFFFFF0); }},
        {"no PE signature", [](File& f) { f[kPe + 1] = 'X'; }},
        {"another machine", [](File& f) { put16(f, kPe + 4, 0x014C); }},
        {"a 32-bit image", [](File& f) { put16(f, kOptional, 0x10B); }},
        {"no certificate directory", [](File& f) { put32(f, kOptional + 108, 4); }},
        {"an optional header too short for it", [](File& f) { put16(f, kPe + 20, 144); }},
        {"an optional header ending before the certificate entry", [](File& f) { set_optional_size(f, 144); }},
        {"a section table running past the headers", [](File& f) { put32(f, kOptional + 60, kSectionTable + 79); }},
        {"headers larger than the file", [](File& f) { put32(f, kOptional + 60, kFileSize + 0x200); }},
        {"headers smaller than the PE header", [](File& f) { put32(f, kOptional + 60, 0x40); }},
        // Fields read from past the end of such headers would be read from past the end of the file.
        {"headers, and the file, ending inside the directory count",
         [](File& f) {
             put32(f, kOptional + 60, kOptional + 110);
             f.resize(kOptional + 110);
         }},
        {"a section table past the headers", [](File& f) { put16(f, kPe + 6, 20); }},
        {"a section past the end of the file", [](File& f) { put32(f, kSectionTable + 40 + 16, kRawSize + 1); }},
        {"a section at an offset that wraps", [](File& f) { put32(f, kSectionTable + 40 + 20, 0xFFFFFF00); }},
        {"a cut-off file", [](File& f) { f.resize(kFileSize - 1); }},
        {"the slot in no section", [](File&) {}, 0x5000},
        {"the slot in the headers' place", [](File&) {}, 0x10},
        {"the slot made writable", [](File& f) { put32(f, kSectionTable + 40 + 36, 0xC0000040); }},
        {"the slot past the loaded bytes", [](File&) {}, kDataRva + kDataLoaded + 8},
        {"the slot across the end of the loaded bytes", [](File&) {}, kDataRva + kDataLoaded - 32},
        // The raw bytes of a section that claim to start inside the headers.
        {"the slot among the headers", [](File& f) { put32(f, kSectionTable + 40 + 20, 0x200); }, kDataRva + 0x10},
    };
    for (const Case& c : cases) {
        File file = program_file();
        c.change(file);
        EXPECT_FALSE(program_digest(file, c.slot_rva)) << c.what;
        if (!file.empty()) EXPECT_FALSE(in_chunks(file, 5, c.slot_rva)) << c.what;
        // Where the file is no program, the build finds no slot in it either. The copy is a block
        // of the file's own size, for the address sanitizer to see a read past its end.
        if (c.slot_rva == kSlotRva) EXPECT_FALSE(slot_rva_at(File(file), kSlotOffset)) << c.what;
    }
    // Every cut-off copy, for the bounds checks (each a block of its own size, so that a read past
    // its end is one the address sanitizer sees); and a hasher told another size than it is fed.
    const File file = program_file();
    for (std::size_t size = 0; size < file.size(); ++size) {
        const File cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(program_digest(cut, kSlotRva)) << size << " bytes";
        EXPECT_FALSE(slot_rva_at(cut, kSlotOffset)) << size << " bytes";
    }
    ProgramHasher longer(kFileSize + 1, kSlotRva), shorter(kFileSize - 1, kSlotRva);
    longer.update(file);
    shorter.update(file);
    EXPECT_FALSE(longer.finish());
    EXPECT_FALSE(shorter.finish());
}

// The pattern's search is the build tool's (tools/slot_pattern.h, tested with it).
TEST(ProgramDigest, TheBuildWritesOnlyWhereTheProgramWouldLook) {
    File file = program_file();
    EXPECT_EQ(slot_rva_at(file, kSlotOffset), kSlotRva);

    // Where the program would not look, the build refuses to write.
    EXPECT_FALSE(slot_rva_at(file, kCodeRaw + kCodeLoaded - 32));  // runs into the slack
    EXPECT_FALSE(slot_rva_at(file, 0x100));                        // the headers
    put32(file, kSectionTable + 40 + 36, 0xC0000040);
    EXPECT_FALSE(slot_rva_at(file, kSlotOffset));  // writable
}
