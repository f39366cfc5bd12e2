// Makes a file of random bytes signed with a new Ed25519 key (OpenSSL), for timing the verifier
// in builds that have no OpenSSL of their own.
//
//   make_signed_file FILE MEGABYTES      writes FILE; prints "key=BASE64 signature=BASE64"
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crypto/base64.h"

namespace {

using PrivateKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Prints the message with the tool's prefix and returns 1, so main can hand the result straight
// back as its exit status.
int fail(const char* text) {
    std::fprintf(stderr, "make_signed_file: %s\n", text);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: make_signed_file FILE MEGABYTES");
    // MEGABYTES counts decimal megabytes: 3 gives 3,000,000 bytes.
    std::vector<std::uint8_t> content(std::stoul(argv[2]) * 1000 * 1000);
    if (RAND_bytes(content.data(), static_cast<int>(content.size())) != 1) return fail("no random bytes");

    // A new key is made on every run, so the printed key and signature differ each time.
    PrivateKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    if (!key) return fail("can't make a key");
    // Ed25519 public keys are 32 bytes and signatures 64; the size variables are passed in and
    // OpenSSL updates them.
    std::uint8_t public_key[32];
    std::size_t public_size = sizeof public_key;
    std::uint8_t signature[64];
    std::size_t signature_size = sizeof signature;
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, hence the null digest in DigestSignInit, and signs the
    // whole content in one EVP_DigestSign call.
    if (EVP_PKEY_get_raw_public_key(key.get(), public_key, &public_size) != 1 ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &signature_size, content.data(), content.size()) != 1)
        return fail("can't sign");

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // Flushing surfaces write errors, so the key line is printed only once the file has been
    // written.
    if (!out.flush()) return fail("can't write the file");
    std::printf("key=%s signature=%s\n", quillon::encode_base64(public_key).c_str(),
                quillon::encode_base64(signature).c_str());
    return 0;
}
