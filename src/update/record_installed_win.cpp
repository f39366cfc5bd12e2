/*
 * Finishes an update's install by logging it, reporting the state as current with no item or
 * message, and deleting the download folder.
 */
#include "update/record_installed_win.h"

#include "base/paths.h"
#include "base/win/remove_tree_win.h"
#include "shared/locations_win.h"
#include "shared/update_log_win.h"
#include "update/download_folder.h"
#include "update/status_win.h"

namespace quillon {

void record_installed() {
    append_update_log("installed");
    write_status(UpdateState::current, nullptr, std::nullopt);
    remove_tree(join_path(update_dir(), kDownloadFolderName));
}

}  // namespace quillon
