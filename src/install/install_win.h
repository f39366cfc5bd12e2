// The install sequence: unpack, keep the setup copy, register with Windows, start the host.
#pragma once
#include <string>

#include "base/result.h"

namespace quillon {

// Who started the install: a person, or the updater ("--quiet" "--from-update"). An install by
// hand ends by starting the host (or telling why it cannot); one the updater started leaves the
// rest to its caller, which records the update as installed and then calls restart_host.
enum class InstallStart { by_hand, from_update };

struct Installed {
    std::string host;  // the host's image in the install folder
    bool host_was_running = false;
};

Result<Installed> install(InstallStart start);

// Starts the host again in the signed-in user's session if the install stopped it.
void restart_host(const Installed& installed);

}  // namespace quillon
