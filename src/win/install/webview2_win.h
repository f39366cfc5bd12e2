// The WebView2 runtime that the host draws its windows with: checked, installed, or a notice.
#pragma once

namespace quillon {

bool webview2_present();
bool install_webview2();
void show_webview2_notice();

}  // namespace quillon
