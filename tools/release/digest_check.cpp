#include "digest_check.h"

#include <algorithm>

#include "program_digest/program_digest.h"
#include "slot_record.h"

namespace quillon::release {

Status check_program_digest(std::span<const std::uint8_t> program, const std::string& name) {
    const auto record = read_slot_record(program);
    if (!record) {
        return SetupError{name +
                          " carries no record of its digest slot, so it is not a setup program as the build "
                          "stamps it"};
    }
    // The image address found from the file offset exactly as the stamp found it, so that a record
    // pointing anywhere else is refused rather than trusted.
    if (slot_rva_at(program, record->offset) != record->rva) {
        return SetupError{name + " records a digest slot that is not in its read-only sections"};
    }
    const auto digest = program_digest(program, record->rva);
    const auto slot = program.subspan(record->offset, kProgramDigestSize);
    if (!digest || !std::equal(digest->begin(), digest->end(), slot.begin(), slot.end())) {
        return SetupError{name +
                          " has changed since its digest was stamped, other than by an Authenticode "
                          "signature: on every PC it would install without a setup copy"};
    }
    return success();
}

}  // namespace quillon::release
