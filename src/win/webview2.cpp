/*
 * Reports the runtime as absent, always fails to install it, and shows no notice.
 */
#include "win/registrations.h"

namespace quillon {

bool webview2_present() {
    return false;
}
bool install_webview2() {
    return false;
}
void show_webview2_notice() {}

}  // namespace quillon
