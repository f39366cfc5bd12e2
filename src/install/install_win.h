// The install sequence: unpack, keep the setup copy, register with Windows, start the host.
#pragma once
#include "base/result.h"

namespace quillon {

// Who started the install: a person, or the updater ("--quiet" "--from-update"), in which case
// the host is restarted in the user's session and the update is recorded as installed.
enum class InstallStart { by_hand, from_update };

Status install(InstallStart start);

}  // namespace quillon
