// The closing step of an install that an update started.
#pragma once

namespace quillon {

// Logs "installed", writes "current" and deletes the download folder.
void record_installed();

}  // namespace quillon
