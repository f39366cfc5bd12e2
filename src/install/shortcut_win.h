// The all-users Start-menu shortcut to Quillon Host.
#pragma once
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/win/background_flush_win.h"
#include "base/win/handles_win.h"

namespace quillon {

// How the install words any failure of the shortcut, before the failure's own text.
inline constexpr std::string_view kCouldNotAddToStartMenu = "Couldn't add Quillon Host to the Start menu";

std::string start_menu_shortcut_path();

// The link with all its properties set, in memory, not yet saved. Making it loads COM and the
// shell's link object, which takes longer than saving it, so the install makes it while a tool
// runs and saves it in its turn.
struct PreparedShortcut {
    ComPtr<IShellLinkW> link;
};

// A failure carries the HRESULT of the COM call that failed.
Result<PreparedShortcut> prepare_start_menu_shortcut(std::string_view host_path);
// Saving is the last step, so a failure before it leaves an existing shortcut as it was. The
// saved file's flush is started on `flush`.
Status save_start_menu_shortcut(const PreparedShortcut& shortcut, BackgroundFlush& flush);
Status remove_start_menu_shortcut();

}  // namespace quillon
