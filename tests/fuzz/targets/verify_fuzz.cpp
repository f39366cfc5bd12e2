// verify_download over arbitrary signature text, key text, declared length and content, and
// the bare Ed25519 check over arbitrary key and signature bytes.
//
// Input: one byte n, n bytes of signature text, one byte m, m bytes of key text (m = 255: the
// built-in key), one signed byte added to the content's size to give the declared length, and
// the content. The same input, when at least 96 bytes long, is also read as key (32 bytes),
// signature (64 bytes) and message (the rest).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/ed25519.h"
#include "update/verify.h"

namespace {

struct Reader {
    std::span<const std::uint8_t> rest;

    bool take(std::size_t n, std::span<const std::uint8_t>& out) {
        if (rest.size() < n) return false;
        out = rest.first(n);
        rest = rest.subspan(n);
        return true;
    }
};

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void fuzz_verify_download(std::span<const std::uint8_t> input) {
    Reader reader{input};
    std::span<const std::uint8_t> n, signature, m, key, delta;
    if (!reader.take(1, n) || !reader.take(n[0], signature) || !reader.take(1, m)) return;
    const bool built_in_key = m[0] == 255;
    if (!built_in_key && !reader.take(m[0], key)) return;
    if (!reader.take(1, delta)) return;
    const auto content = reader.rest;

    quillon::AppcastItem item;
    item.signature = std::string(as_text(signature));
    item.length = content.size() + static_cast<std::int8_t>(delta[0]);
    const bool accepted = built_in_key ? quillon::verify_download(content, item)
                                       : quillon::verify_download_with_key(content, item, as_text(key));
    if (!accepted) return;
    // An accepted download must not stay accepted once its content changes.
    if (content.empty()) return;
    std::vector<std::uint8_t> changed(content.begin(), content.end());
    changed[changed.size() / 2] ^= 0x01;
    const bool still = built_in_key ? quillon::verify_download(changed, item)
                                    : quillon::verify_download_with_key(changed, item, as_text(key));
    if (still) std::abort();
}

void fuzz_ed25519(std::span<const std::uint8_t> input) {
    if (input.size() < 96) return;
    const auto key = input.first<32>();
    const auto signature = input.subspan<32, 64>();
    quillon::verify_ed25519(key, signature, input.subspan(96));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    fuzz_verify_download(input);
    fuzz_ed25519(input);
    return 0;
}
