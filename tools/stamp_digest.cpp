// Build-time step after the setup program's link: computes the program's digest
// (src/program_digest/program_digest.h) and writes it into the slot, which it finds by the
// pattern the slot starts with. Refuses, writing nothing, when the pattern occurs other than
// once or the slot is not where the program would look for it. The slot's place goes into the
// DOS header first (slot_record.h), so that the stamped program can still be checked.
//
//   stamp_digest PROGRAM.exe
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_digest/program_digest.h"
#include "slot_pattern.h"
#include "slot_record.h"

namespace {

int refuse(const std::string& program, const std::string& why) {
    std::fprintf(stderr, "stamp_digest: %s: %s\n", program.c_str(), why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stamp_digest PROGRAM.exe\n");
        return 2;
    }
    const std::string program = argv[1];
    std::vector<std::uint8_t> file;
    {
        std::ifstream in(program, std::ios::binary);
        if (!in) return refuse(program, "cannot be read");
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return refuse(program, "cannot be read");
    }
    const auto offset = quillon::find_slot_pattern(file);
    if (!offset) return refuse(program, "the digest slot's pattern occurs not exactly once");
    const auto rva = quillon::slot_rva_at(file, *offset);
    if (!rva) return refuse(program, "the digest slot is not in a read-only section of a 64-bit PE image");
    if (*offset > UINT32_MAX) return refuse(program, "the digest slot lies beyond 4 GB");
    const quillon::SlotRecord record{static_cast<std::uint32_t>(*offset), *rva};
    if (!quillon::write_slot_record(file, record))
        return refuse(program, "the DOS header's reserved words, where the slot's place goes, are in use");
    const auto digest = quillon::program_digest(file, *rva);
    if (!digest) return refuse(program, "is not a 64-bit PE image whose digest can be computed");

    std::fstream out(program, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(quillon::kSlotRecordOffset));
    out.write(reinterpret_cast<const char*>(file.data() + quillon::kSlotRecordOffset),
              static_cast<std::streamsize>(quillon::kSlotRecordSize));
    out.seekp(static_cast<std::streamoff>(*offset));
    out.write(reinterpret_cast<const char*>(digest->data()), static_cast<std::streamsize>(digest->size()));
    out.close();
    if (!out) return refuse(program, "the digest could not be written");
    std::printf("stamp_digest: digest written at file offset 0x%llx (image address 0x%x)\n",
                static_cast<unsigned long long>(*offset), *rva);
    return 0;
}
