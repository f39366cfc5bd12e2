// Any bytes: every build of inflate_raw's fast loop this processor runs accepts exactly what
// zlib's raw inflate accepts and decodes the same bytes from it. The output moves into a block of
// exactly its size on every growth, so a write past it or through a stale start is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "exact_memory.h"
#include "inflate/inflate.h"
#include "zlib_inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto implementations = quillon::detail::inflate_implementations();
    const std::span<const std::uint8_t> stream(data, size);
    const auto theirs = quillon::testing_support::inflate_with_zlib(stream);
    for (const auto& implementation : implementations) {
        quillon::testing_support::ExactOutput out;
        const std::optional<std::size_t> ours = implementation.inflate(stream, out);
        if (ours.has_value() != theirs.has_value()) std::abort();
        if (ours && (*ours != theirs->size() || (*ours && std::memcmp(out.data(), theirs->data(), *ours) != 0)))
            std::abort();
    }
    return 0;
}
