// Any text either fails to decode or is the one canonical spelling of the bytes it gives.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crypto/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto bytes = quillon::decode_base64(text);
    if (!bytes) return 0;
    if (quillon::encode_base64(*bytes) != text) std::abort();
    return 0;
}
