// The uninstall entry under HKEY_LOCAL_MACHINE that the list of installed programs shows.
#pragma once
#include <cstdint>
#include <string_view>

#include "base/win/background_flush_win.h"

namespace quillon {

// Writes the twelve values; the key's flush is started on `flush`.
void write_uninstall_entry(std::string_view host_path, std::string_view install_directory,
                           std::string_view setup_copy_path, std::uint64_t unpacked_size, BackgroundFlush& flush);
// The key with all its values and subkeys.
void remove_uninstall_entry();

}  // namespace quillon
