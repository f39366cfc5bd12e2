// The uninstall sequence: removes what the install put on the machine, never the users' data.
#pragma once
#include "base/result.h"

namespace quillon {

Status uninstall();

}  // namespace quillon
