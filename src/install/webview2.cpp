/*
 * Pure checks for WebView2: whether a registry version value counts, and whether a signer name
 * matches exactly.
 */
#include "install/webview2.h"

#include <algorithm>

#include "base/text.h"

namespace quillon {

bool webview2_version_counts(std::u16string_view buffer, std::size_t size_bytes) {
    if (size_bytes < 3) return false;
    // Bytes become UTF-16 units less the terminator: 10 bytes give 4 units.
    const std::size_t units = std::min(size_bytes / 2 - 1, buffer.size());
    return utf16_to_utf8(buffer.substr(0, units)) != "0.0.0.0";
}

bool is_bootstrapper_signer(std::string_view subject_name) {
    return subject_name == kBootstrapperSigner;
}

}  // namespace quillon
