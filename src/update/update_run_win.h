// The background update run that the scheduled task starts as LocalSystem.
#pragma once

namespace quillon {

// Never fails: every outcome is a log line and a state in status.json.
void run_update();

}  // namespace quillon
