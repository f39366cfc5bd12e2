// The decisions of the WebView2 step that need no Windows: when a "pv" value means the runtime
// is there, and whose signature a downloaded bootstrapper must carry before it may run.
#pragma once
#include <cstddef>
#include <string_view>

namespace quillon {

// `buffer` is what RegGetValueW filled and `size_bytes` the size it reported, terminator
// included. The runtime counts when at least 3 bytes came back and the text is not "0.0.0.0".
bool webview2_version_counts(std::u16string_view buffer, std::size_t size_bytes);

// The bootstrapper runs elevated, so only Microsoft's own signature is good enough.
inline constexpr std::string_view kBootstrapperSigner = "Microsoft Corporation";
bool is_bootstrapper_signer(std::string_view subject_name);

}  // namespace quillon
