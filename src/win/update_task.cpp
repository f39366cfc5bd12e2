/*
 * Registers no update task, and the setup copy path is ignored.
 */
#include "win/registrations.h"

namespace quillon {

void register_update_task(std::string_view) {}

}  // namespace quillon
