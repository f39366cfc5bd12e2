/*
 * Writes no uninstall entry, and every argument passed in is ignored.
 */
#include "win/registrations.h"

namespace quillon {

void write_uninstall_entry(std::string_view, std::string_view, std::string_view, std::uint64_t) {}

}  // namespace quillon
