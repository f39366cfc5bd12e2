/*
 * Both definitions have empty bodies, so each call returns at once and changes nothing.
 */
#include "status_file.h"

namespace quillon {

void write_status(UpdateState, const AppcastItem*, std::optional<std::string_view>) {}

void record_installed() {}

}  // namespace quillon
