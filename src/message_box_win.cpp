/*
 * Shows a modal box with no owner window, titled with the product name, bearing an error or
 * information icon.
 */
#include "message_box_win.h"

#include <windows.h>

#include "base/win/file_system_win.h"

namespace quillon {

void show_message(std::string_view text, MessageKind kind) {
    const UINT icon = kind == MessageKind::error ? MB_ICONERROR : MB_ICONINFORMATION;
    MessageBoxW(nullptr, to_wide(text).c_str(), L"Quillon Host", MB_OK | icon);
}

}  // namespace quillon
