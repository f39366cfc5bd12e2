#include "update/markers.h"

#include <memory>
#include <optional>

#include "win/remove_tree.h"

namespace quillon {
namespace {

bool is_real_directory(OpenedItem* directory) {
    if (!directory) return false;
    const std::optional<ItemInfo> info = directory->info();
    return info && info->is_plain_directory();
}

std::unique_ptr<OpenedItem> open_marker(OpenedItem* state_directory, std::string_view name) {
    if (!is_real_directory(state_directory)) return nullptr;
    std::unique_ptr<OpenedItem> marker = state_directory->open_child(name);
    if (!marker) return nullptr;
    const std::optional<ItemInfo> info = marker->info();
    if (!info || !info->is_plain_file()) return nullptr;
    return marker;
}

}  // namespace

bool take_install_now(OpenedItem* state_directory) {
    const std::unique_ptr<OpenedItem> marker = open_marker(state_directory, kInstallNowMarker);
    return marker && marker->remove(ReadOnly::refuse);
}

bool manual_updates_chosen(OpenedItem* state_directory) {
    return open_marker(state_directory, kManualUpdatesMarker) != nullptr;
}

void remove_state_directory_link(OpenedItem* state_directory) {
    if (!state_directory) return;
    const std::optional<ItemInfo> info = state_directory->info();
    if (info && info->is_reparse_point()) remove_itself(*state_directory);
}

}  // namespace quillon
