/*
 * Wraps the OpenSSL calls the release command needs for its Ed25519 update key: making a key,
 * writing it as PEM, reading it back from a file, printing the public half and signing content.
 * Every OpenSSL object is held by a unique_ptr with ContextRelease, so each return path frees it,
 * and failures carry openssl_reason's text. Private-key text is held in SecretText, whose
 * destructor wipes it, and the raw file bytes are wiped once copied. Public keys and signatures
 * leave as base64 text.
 */
#include "signing.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <array>

#include "crypto/base64.h"
#include "files.h"

namespace quillon::release {
namespace {

// One deleter with an overload per OpenSSL type, so the same type serves every unique_ptr here.
struct ContextRelease {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// OpenSSL's own reason for the last failure, for messages that would otherwise say only "failed".
std::string openssl_reason() {
    // ERR_get_error takes the oldest queued error; clearing the rest keeps them out of later
    // messages.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no reason given";
    // ERR_error_string_n stops at the buffer size and always ends the text with a null.
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return text.data();
}

// Refuses to ask for a passphrase: the command runs from scripts, where a prompt would hang.
int no_passphrase(char*, int, int, void*) {
    // Returning -1 makes the read fail for an encrypted key, which read_signing_key then refuses.
    return -1;
}

}  // namespace

SecretText::~SecretText() {
    // Wipes the text before the string frees its buffer; OPENSSL_cleanse is not removed by the
    // compiler the way a plain memset could be.
    OPENSSL_cleanse(text_.data(), text_.size());
}

Result<SigningKey> generate_signing_key() {
    // On success the new key passes into SigningKey, which takes over freeing it.
    std::unique_ptr<EVP_PKEY_CTX, ContextRelease> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1) {
        return SetupError{"couldn't make an Ed25519 key: " + openssl_reason()};
    }
    return SigningKey(key);
}

Result<std::unique_ptr<SecretText>> private_key_pem(EVP_PKEY& key) {
    // A memory BIO from OpenSSL's secure-memory family, so the PEM text is kept in memory meant
    // for secrets.
    std::unique_ptr<BIO, ContextRelease> bio(BIO_new(BIO_s_secmem()));
    // PEM_write_bio_PrivateKey writes PKCS#8 ("BEGIN PRIVATE KEY") for Ed25519.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), &key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return SetupError{"couldn't write the private key as PEM: " + openssl_reason()};
    }
    char* data = nullptr;
    // The BIO's data is not null-terminated, so the size is used, and it is copied into SecretText
    // before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::make_unique<SecretText>(std::string(data, static_cast<std::size_t>(size)));
}

Result<SigningKey> read_signing_key(const std::filesystem::path& file) {
    auto bytes = read_file(file);
    if (!bytes) return bytes.error();
    const SecretText text(std::string(bytes->begin(), bytes->end()));
    // The copy in text is now the only one left; the file bytes are wiped.
    OPENSSL_cleanse(bytes->data(), bytes->size());

    // BIO_new_mem_buf reads text's buffer without copying it; text is declared first, so it
    // outlives the BIO.
    std::unique_ptr<BIO, ContextRelease> bio(BIO_new_mem_buf(text.text().data(), static_cast<int>(text.text().size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr) : nullptr;
    // Errors from a failed parse are cleared so they do not show up in a later openssl_reason; the
    // refusal gives its own reason.
    ERR_clear_error();
    if (key == nullptr) {
        return SetupError{file.string() + " holds no unencrypted PEM private key"};
    }
    // The key is owned before the type check, so a key of the wrong type is still freed on the
    // refusal path.
    SigningKey owned(key);
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        const char* type = EVP_PKEY_get0_type_name(key);
        return SetupError{file.string() + " holds a key of type " + (type ? type : "unknown") +
                          ", not Ed25519 (make one with quillon-release keygen)"};
    }
    return owned;
}

Result<std::string> public_key_text(EVP_PKEY& key) {
    // An Ed25519 public key is 32 bytes, and any other size is refused; base64 of 32 bytes is the
    // 44 characters the usage text promises.
    std::array<std::uint8_t, 32> raw{};
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(&key, raw.data(), &size) != 1 || size != raw.size()) {
        return SetupError{"couldn't read the public key: " + openssl_reason()};
    }
    return encode_base64(raw);
}

Result<std::string> sign_content(EVP_PKEY& key, std::span<const std::uint8_t> content) {
    std::unique_ptr<EVP_MD_CTX, ContextRelease> context(EVP_MD_CTX_new());
    // An Ed25519 signature is 64 bytes, 88 characters in base64; a different size from OpenSSL is
    // refused.
    std::array<std::uint8_t, 64> signature{};
    std::size_t size = signature.size();
    // No digest: Ed25519 hashes the whole message itself (pure Ed25519, no pre-hashing).
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, &key) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size, content.data(), content.size()) != 1 ||
        size != signature.size()) {
        return SetupError{"couldn't sign: " + openssl_reason()};
    }
    return encode_base64(signature);
}

}  // namespace quillon::release
