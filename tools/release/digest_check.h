// The setup program's check of itself, made before a release is signed. After its last build
// step, the stamp of its digest, a setup program may change only by an Authenticode signature:
// any other change makes every copy on every PC fail its own check, so that it keeps no setup
// copy of itself and cannot repair or remove the install later.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace quillon::release {

// Success when the digest of `program`, computed as the program computes it with the slot that
// stamp_digest recorded (slot_record.h), equals the 64 bytes in that slot. `name` names the file
// in the refusal.
Status check_program_digest(std::span<const std::uint8_t> program, const std::string& name);

}  // namespace quillon::release
