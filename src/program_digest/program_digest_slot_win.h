// The slot in the setup program that the build fills with the program's digest (program_digest.h).
#pragma once
#include <cstdint>
#include <span>

namespace quillon {

// The digest the build wrote, read from the image at run time.
std::span<const std::uint8_t, 64> program_digest_slot();

// The slot's address in the image less the image base, for ProgramHasher.
std::uint32_t program_digest_slot_rva();

}  // namespace quillon
