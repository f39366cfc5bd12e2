// Creating the state directory at install and removing it with everything in it at uninstall.
#pragma once
#include "base/result.h"

namespace quillon {

// Creates the state directory with its missing parents; a link that a user put in its place is
// removed first, so that the directory is a real one. The creation's outcome.
Status create_state_directory();

// Removes the state directory and the markers and data in it, never going through a link.
void remove_state_directory();

}  // namespace quillon
