// The WebView2 runtime that the host draws its windows with: checked, installed, or a notice.
#pragma once
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

namespace quillon {

bool webview2_present();
bool install_webview2();
void show_webview2_notice();

// install_webview2 with the decision whether the bootstrapper's verified signing chain ends in
// the expected root made by `ends_in_expected_root`; install_webview2 passes the check for
// Microsoft's own root, which no certificate made for a test can pass.
using RootCheck = bool (*)(PCCERT_CHAIN_CONTEXT chain);
bool install_webview2_checking_root(RootCheck ends_in_expected_root);

}  // namespace quillon
