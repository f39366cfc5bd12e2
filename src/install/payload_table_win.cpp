// The payload table over the streams that pack_payload assembled into read-only data. Linked
// only into the setup program (see cmake/windows-payload.cmake).
#include <cstdint>

#include "install/payload_win.h"

#include "product/product.h"

extern "C" {
extern const std::uint8_t quillon_payload_row1_begin[], quillon_payload_row1_end[];
extern const std::uint8_t quillon_payload_row2_begin[], quillon_payload_row2_end[];
extern const std::uint8_t quillon_payload_row3_begin[], quillon_payload_row3_end[];
extern const std::uint8_t quillon_payload_row4_begin[], quillon_payload_row4_end[];
extern const std::uint8_t quillon_payload_row5_begin[], quillon_payload_row5_end[];
}

namespace quillon {

// The rows are decoded where they lie in the image; nothing is copied.
const Payload kPayload = {{
    {kPayloadFileNames[0], {quillon_payload_row1_begin, quillon_payload_row1_end}},
    {kPayloadFileNames[1], {quillon_payload_row2_begin, quillon_payload_row2_end}},
    {kPayloadFileNames[2], {quillon_payload_row3_begin, quillon_payload_row3_end}},
    {kPayloadFileNames[3], {quillon_payload_row4_begin, quillon_payload_row4_end}},
    {kPayloadFileNames[4], {quillon_payload_row5_begin, quillon_payload_row5_end}},
}};

Result<std::uint64_t> unpack_payload(std::string_view install_directory, BackgroundFlush& flush) {
    return unpack_entries(kPayload, install_directory, flush);
}

}  // namespace quillon
