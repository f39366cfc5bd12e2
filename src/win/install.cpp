#include "modes.h"

namespace quillon {

// Provides install, which returns a setup error and installs nothing.
SetupResult install(bool) { return SetupError{"Installing is not built yet."}; }

}  // namespace quillon
