// The uninstall entry under HKEY_LOCAL_MACHINE that the list of installed programs shows.
#pragma once
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "base/win/background_flush_win.h"

namespace quillon {

// Writes the twelve values, each whatever became of the others; the key's flush is started on
// `flush`. A failure with the code of the key that could not be opened, or of the first value
// that could not be written.
Status write_uninstall_entry(std::string_view host_path, std::string_view install_directory,
                             std::string_view setup_copy_path, std::uint64_t unpacked_size, BackgroundFlush& flush);
// The key with all its values and subkeys.
Status remove_uninstall_entry();

}  // namespace quillon
