#include "update/markers_win.h"

#include <memory>
#include <string>

#include "base/win/file_system_win.h"
#include "base/win/opened_item_win.h"
#include "locations_win.h"
#include "update/markers.h"

namespace quillon {

bool take_install_now() {
    return take_install_now(open_item(state_dir()).get());
}

bool manual_updates_chosen() {
    return manual_updates_chosen(open_item(state_dir()).get());
}

void create_state_directory() {
    const std::string path = state_dir();
    remove_state_directory_link(open_item(path).get());
    create_directories(path);
}

}  // namespace quillon
