// Any bytes: inflate_raw accepts exactly what zlib's raw inflate accepts and decodes the same
// bytes from it. The output moves on every growth, so a write through a stale start is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "install/inflate.h"
#include "moving_output.h"
#include "zlib_inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    quillon::testing_support::MovingOutput out;
    const std::optional<std::size_t> ours = quillon::inflate_raw(stream, out);
    const auto theirs = quillon::testing_support::inflate_with_zlib(stream);
    if (ours.has_value() != theirs.has_value()) std::abort();
    if (ours && (*ours != theirs->size() || (*ours && std::memcmp(out.data(), theirs->data(), *ours) != 0)))
        std::abort();
    return 0;
}
