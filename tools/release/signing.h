// The vendor's update key with OpenSSL: an Ed25519 pair whose private half stays in a PKCS#8
// PEM file and whose public half is the 44-character Base64 text built into the setup program.
#pragma once
#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"

namespace quillon::release {

struct KeyRelease {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using SigningKey = std::unique_ptr<EVP_PKEY, KeyRelease>;

// Private key text that wipes its bytes when it goes away.
class SecretText {
public:
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText();
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

Result<SigningKey> generate_signing_key();
Result<std::unique_ptr<SecretText>> private_key_pem(EVP_PKEY& key);

// Only an unencrypted Ed25519 private key in PEM is accepted; anything else is refused by name.
Result<SigningKey> read_signing_key(const std::filesystem::path& file);

// Standard Base64 of the 32 raw public key bytes.
Result<std::string> public_key_text(EVP_PKEY& key);

// Pure Ed25519 over the whole content, as standard Base64 of the 64 signature bytes.
Result<std::string> sign_content(EVP_PKEY& key, std::span<const std::uint8_t> content);

}  // namespace quillon::release
