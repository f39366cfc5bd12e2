/*
 * Tests is_running_image, which decides whether a file on disk is the program whose mapped image
 * lies at a given address. program_file builds a small 64-bit PE with code, writable data and a
 * relocation table holding one 64-bit fixup. loaded mimics the loader: it copies the headers and
 * sections to their RVAs, adds the base delta at the fixup, and may record the new base in the
 * headers. It then flips one data byte, as the running program would. The genuine file must pass
 * at any base and with a trailing signature; every single change listed, and a mapping whose fixup
 * disagrees with the stated base, must fail.
 */
#include "win/install/setup_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace quillon;

namespace {

// A small 64-bit PE file: headers, code (read-only), data (written at run time) and the
// relocation table, with one 64-bit address in the code that the loader adjusts.
constexpr std::uint64_t kPreferredBase = 0x140000000;
// The section table starts at 0x80 + 24 + 240 = 0x188, and three 40-byte entries end at 0x200, so
// the table exactly fills the headers.
constexpr std::uint32_t kHeaders = 0x200, kPe = 0x80, kOptional = kPe + 24, kSectionTable = kOptional + 240;
constexpr std::uint32_t kCodeRva = 0x1000, kDataRva = 0x2000, kRelocRva = 0x3000, kImageSize = 0x4000;
// Each section gets 0x200 raw bytes, so the relocation section's raw bytes end the file at 0x800.
constexpr std::uint32_t kCodeRaw = 0x200, kDataRaw = 0x400, kRelocRaw = 0x600, kFileSize = 0x800;
// The fixup's offset must fit in the low 12 bits of a relocation entry, which 0x40 does.
constexpr std::uint32_t kAddressInCode = 0x40;  // offset in the code section

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    std::memcpy(&b[at], &v, 2);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}
void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    std::memcpy(&b[at], &v, 8);
}
std::uint64_t get64(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint64_t v;
    std::memcpy(&v, &b[at], 8);
    return v;
}

void put_section(std::vector<std::uint8_t>& b, int index, const char* name, std::uint32_t rva,
                 std::uint32_t virtual_size, std::uint32_t raw, std::uint32_t characteristics) {
    // Section header fields: virtual size at 8, RVA at 12, raw size at 16, raw offset at 20,
    // characteristics at 36.
    const std::size_t s = kSectionTable + 40 * index;
    std::memcpy(&b[s], name, std::strlen(name));
    put32(b, s + 8, virtual_size);
    put32(b, s + 12, rva);
    put32(b, s + 16, 0x200);
    put32(b, s + 20, raw);
    put32(b, s + 36, characteristics);
}

std::vector<std::uint8_t> program_file() {
    std::vector<std::uint8_t> f(kFileSize, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put32(f, 0x3C, kPe);
    put32(f, kPe, 0x00004550);
    put16(f, kPe + 4, 0x8664);
    put16(f, kPe + 6, 3);
    put16(f, kPe + 20, 240);
    put16(f, kOptional, 0x20B);
    put64(f, kOptional + 24, kPreferredBase);
    put32(f, kOptional + 56, kImageSize);
    put32(f, kOptional + 60, kHeaders);
    put32(f, kOptional + 108, 16);
    // Data directory 5 is the base relocations. Size 12 is one 8-byte block header plus two 2-byte
    // entries.
    put32(f, kOptional + 112 + 8 * 5, kRelocRva);
    put32(f, kOptional + 116 + 8 * 5, 12);
    put_section(f, 0, ".text", kCodeRva, 0x180, kCodeRaw, 0x60000020);
    put_section(f, 1, ".data", kDataRva, 0x100, kDataRaw, 0xC0000040);
    put_section(f, 2, ".reloc", kRelocRva, 12, kRelocRaw, 0x42000040);
    for (std::uint32_t i = 0; i < 0x180; ++i)
        f[kCodeRaw + i] = static_cast<std::uint8_t>(0x90 + i);
    // At the preferred base this holds 0x140002000, the address of the data section.
    put64(f, kCodeRaw + kAddressInCode, kPreferredBase + kDataRva);
    for (std::uint32_t i = 0; i < 0x100; ++i)
        f[kDataRaw + i] = static_cast<std::uint8_t>(i);
    // One block for the code page: a 64-bit fixup and a padding entry.
    put32(f, kRelocRaw, kCodeRva);
    put32(f, kRelocRaw + 4, 12);
    // Type 0xA (a 64-bit fixup) sits in the top four bits and the page offset 0x40 in the low
    // twelve, giving 0xA040.
    put16(f, kRelocRaw + 8, static_cast<std::uint16_t>(0xA000 | kAddressInCode));
    // A type-0 entry does nothing and only pads the block.
    put16(f, kRelocRaw + 10, 0);
    return f;
}

// What the loader makes of the file at `address`; the program then writes its data.
std::vector<std::uint8_t> loaded(const std::vector<std::uint8_t>& f, std::uint64_t address, bool record_base = true) {
    std::vector<std::uint8_t> image(kImageSize, 0);
    std::memcpy(image.data(), f.data(), kHeaders);
    std::memcpy(&image[kCodeRva], &f[kCodeRaw], 0x180);
    std::memcpy(&image[kDataRva], &f[kDataRaw], 0x100);
    std::memcpy(&image[kRelocRva], &f[kRelocRaw], 12);
    // At 0x7FF612340000 the delta is 0x7FF4D2340000. At the preferred base it is zero, so the code
    // is left unchanged.
    const std::uint64_t delta = address - kPreferredBase;
    put64(image, kCodeRva + kAddressInCode, get64(image, kCodeRva + kAddressInCode) + delta);
    if (record_base) put64(image, kOptional + 24, address);
    // The data section is writable, so a matching check cannot rely on its mapped bytes equalling
    // the file's.
    image[kDataRva + 5] ^= 0xFF;
    return image;
}

}  // namespace

TEST(SetupCopy, TheGenuineFileIsProvenWhereverTheLoaderPutIt) {
    const auto file = program_file();
    EXPECT_TRUE(is_running_image(file, loaded(file, kPreferredBase), kPreferredBase));
    EXPECT_TRUE(is_running_image(file, loaded(file, 0x7FF612340000), 0x7FF612340000));
    // Some loaders leave the preferred base in the mapped headers.
    EXPECT_TRUE(is_running_image(file, loaded(file, 0x7FF612340000, false), 0x7FF612340000));
    // A signature may follow the sections.
    auto signed_file = file;
    signed_file.resize(kFileSize + 0x100, 0x30);
    // Directory 4 names a 0x100-byte certificate table at file offset 0x800, just after the
    // sections.
    put32(signed_file, kOptional + 112 + 8 * 4, kFileSize);
    put32(signed_file, kOptional + 116 + 8 * 4, 0x100);
    EXPECT_TRUE(is_running_image(signed_file, loaded(signed_file, kPreferredBase), kPreferredBase));
}

TEST(SetupCopy, AnyOtherFileIsNot) {
    const auto genuine = program_file();
    const auto image = loaded(genuine, 0x7FF612340000);
    struct Change {
        const char* what;
        void (*apply)(std::vector<std::uint8_t>&);
    };
    const Change changes[] = {
        {"a code byte", [](auto& f) { f[kCodeRaw + 0x10] ^= 1; }},
        {"the relocated address", [](auto& f) { put64(f, kCodeRaw + kAddressInCode, kPreferredBase + 0x3000); }},
        {"a relocation entry", [](auto& f) { put16(f, kRelocRaw + 8, 0xA000 | (kAddressInCode + 8)); }},
        {"a relocation of an unknown kind", [](auto& f) { put16(f, kRelocRaw + 10, 0x3000); }},
        // Marking the code writable would spare it the comparison, but the headers differ.
        {"the code made writable", [](auto& f) { put32(f, kSectionTable + 36, 0xE0000020); }},
        {"a header byte", [](auto& f) { f[kHeaders - 1] = 1; }},
        {"the preferred base", [](auto& f) { put64(f, kOptional + 24, kPreferredBase + 0x10000); }},
        {"bytes after the sections", [](auto& f) { f.push_back(0); }},
        {"a cut-off file", [](auto& f) { f.resize(kRelocRaw + 4); }},
        {"no PE signature", [](auto& f) { f[kPe] = 'X'; }},
        {"a 32-bit image", [](auto& f) { put16(f, kOptional, 0x10B); }},
        {"a section table past the headers", [](auto& f) { put16(f, kPe + 6, 40); }},
        {"nothing at all", [](auto& f) { f.clear(); }},
    };
    for (const Change& change : changes) {
        auto file = genuine;
        change.apply(file);
        // Every changed file is tested against the same image, which was made from the genuine
        // file.
        EXPECT_FALSE(is_running_image(file, image, 0x7FF612340000)) << change.what;
    }
    // The right file against a mapping the loader did not relocate as it says.
    EXPECT_FALSE(is_running_image(genuine, loaded(genuine, kPreferredBase), 0x7FF612340000));
}
