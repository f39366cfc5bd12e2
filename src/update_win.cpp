/*
 * Provides run_update, which only appends one fixed line to the update log.
 */
#include "modes.h"
#include "update_log.h"

namespace quillon {

void run_update() { append_update_log("updating is not built yet"); }

}  // namespace quillon
