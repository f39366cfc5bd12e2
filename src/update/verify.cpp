/*
 * Checks a downloaded file against its appcast item. The Base64 key and signature are decoded and
 * their sizes checked, the key must decode to a curve point and the content must have the item's
 * length before the Ed25519 signature is verified. verify_download supplies the built-in
 * kUpdateKey.
 */
#include "update/verify.h"

#include "crypto/base64.h"
#include "crypto/ed25519.h"
#include "product/product.h"

namespace quillon {

bool verify_download_with_key(std::span<const std::uint8_t> content, const AppcastItem& item,
                              std::string_view key_text) {
    const auto key = decode_base64(key_text);
    const auto signature = decode_base64(item.signature);
    // The fixed-size spans below depend on these exact sizes, so a 31- or 33-byte key fails here
    // instead of being cut or overread.
    if (!key || key->size() != 32) return false;
    if (!signature || signature->size() != 64) return false;
    const auto public_key = decode_ed25519_key(std::span<const std::uint8_t, 32>(key->data(), 32));
    if (!public_key) return false;
    if (content.size() != item.length) return false;
    return verify_ed25519(*public_key, std::span<const std::uint8_t, 64>(signature->data(), 64), content);
}

bool verify_download(std::span<const std::uint8_t> content, const AppcastItem& item) {
    return verify_download_with_key(content, item, kUpdateKey);
}

}  // namespace quillon
