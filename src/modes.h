// The three sequences that the entry point dispatches to.
#pragma once
#include "setup_error.h"

namespace quillon {

SetupResult install(bool from_update);
SetupResult uninstall();
void run_update();

}  // namespace quillon
