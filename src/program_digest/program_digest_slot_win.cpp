#include "program_digest/program_digest_slot_win.h"

#include <array>

#include "program_digest/program_digest.h"

// A C name, so that the link can be told to keep it (nothing may refer to it yet, and every
// build needs a slot to fill) and its map names it plainly. Read-only data: nothing may change
// it once the build has written the digest.
extern "C" {
extern const std::array<std::uint8_t, quillon::kProgramDigestSize> quillon_program_digest;
[[gnu::used]] constinit const std::array<std::uint8_t, quillon::kProgramDigestSize> quillon_program_digest =
    quillon::kProgramDigestPattern;
// Where the image starts, defined by the linker.
extern const char __ImageBase;
}

namespace quillon {

namespace {

// The compiler knows the slot's initial value and that it is constant, so it could hand out
// the pattern instead of reading memory; behind this barrier it no longer knows what the
// pointer points to.
const std::uint8_t* opaque(const std::uint8_t* pointer) {
    asm("" : "+r"(pointer));
    return pointer;
}

}  // namespace

std::span<const std::uint8_t, 64> program_digest_slot() {
    return std::span<const std::uint8_t, 64>(opaque(quillon_program_digest.data()), kProgramDigestSize);
}

std::uint32_t program_digest_slot_rva() {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(quillon_program_digest.data()) -
                                      reinterpret_cast<std::uintptr_t>(&__ImageBase));
}

}  // namespace quillon
