// The payload table over the streams that pack_payload assembled into read-only data. Linked
// only into the setup program (see cmake/windows-payload.cmake).
#include <cstdint>

#include "win/payload.h"

extern "C" {
extern const std::uint8_t quillon_payload_row1_begin[], quillon_payload_row1_end[];
extern const std::uint8_t quillon_payload_row2_begin[], quillon_payload_row2_end[];
extern const std::uint8_t quillon_payload_row3_begin[], quillon_payload_row3_end[];
extern const std::uint8_t quillon_payload_row4_begin[], quillon_payload_row4_end[];
extern const std::uint8_t quillon_payload_row5_begin[], quillon_payload_row5_end[];
}

namespace quillon {

// The rows are decoded where they lie in the image; nothing is copied.
const std::array<PayloadEntry, 5> Payload = {{
    {"Quillon Host.exe", {quillon_payload_row1_begin, quillon_payload_row1_end}},
    {"WebView2Loader.dll", {quillon_payload_row2_begin, quillon_payload_row2_end}},
    {"libgcc_s_seh-1.dll", {quillon_payload_row3_begin, quillon_payload_row3_end}},
    {"libstdc++-6.dll", {quillon_payload_row4_begin, quillon_payload_row4_end}},
    {"libwinpthread-1.dll", {quillon_payload_row5_begin, quillon_payload_row5_end}},
}};

UnpackResult unpack_payload(std::string_view install_directory) {
    return unpack_entries(Payload, install_directory);
}

}  // namespace quillon
