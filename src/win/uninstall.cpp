/*
 * Answers every uninstall request with a setup error instead of removing anything.
 */
#include "modes.h"

namespace quillon {

SetupResult uninstall() { return SetupError{"Uninstalling is not built yet."}; }

}  // namespace quillon
