/*
 * Shows the text in a modal OK box titled with the product name, with an error or information
 * icon.
 */
#include "shared/message_box_win.h"

#include <windows.h>

#include "base/win/file_system_win.h"
#include "product/product.h"

namespace quillon {

void show_message(std::string_view text, MessageKind kind) {
    const UINT icon = kind == MessageKind::error ? MB_ICONERROR : MB_ICONINFORMATION;
    MessageBoxW(nullptr, to_wide(text).c_str(), to_wide(kProductName).c_str(), MB_OK | icon);
}

}  // namespace quillon
