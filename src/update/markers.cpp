#include "update/markers.h"

#include <memory>
#include <optional>

#include "base/remove_tree.h"

namespace quillon {
namespace {

bool is_real_directory(OpenedItem* directory) {
    if (!directory) return false;
    const std::optional<ItemInfo> info = directory->info();
    return info && info->is_plain_directory();
}

// The entry `name` of a state directory that is a real directory, opened as itself.
std::unique_ptr<OpenedItem> open_marker(OpenedItem* state_directory, std::string_view name, Access access) {
    if (!is_real_directory(state_directory)) return nullptr;
    return state_directory->open_child(name, access);
}

}  // namespace

bool take_install_now(OpenedItem* state_directory) {
    const std::unique_ptr<OpenedItem> marker = open_marker(state_directory, kInstallNowMarker, Access::change);
    if (!marker) return false;
    const std::optional<ItemInfo> info = marker->info();
    // A read-only marker is cleared through this handle, which holds the file with one name.
    return info && info->is_plain_file() && remove_itself(*marker);
}

bool manual_updates_chosen(OpenedItem* state_directory) {
    // Only whether it is there counts, so any entry whose attributes can be read will do.
    const std::unique_ptr<OpenedItem> marker = open_marker(state_directory, kManualUpdatesMarker, Access::look);
    return marker && marker->info().has_value();
}

}  // namespace quillon
