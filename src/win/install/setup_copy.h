// Telling whether a file holds the program this process runs, by comparing its bytes with the
// image the loader mapped, before the file is kept as the setup copy that the system runs.
#pragma once
#include <cstdint>
#include <span>

namespace quillon {

// `file` is the whole candidate file; `image` the running module as mapped, `image.size()`
// being its SizeOfImage, at `image_address`. True when the file is a 64-bit PE image whose
// headers and every section the program never writes (code, constants, relocations) match the
// mapped image, the loader's relocations allowed for, and nothing follows the sections but a
// certificate table. Sections the program writes cannot be compared and are not.
bool is_running_image(std::span<const std::uint8_t> file, std::span<const std::uint8_t> image,
                      std::uint64_t image_address);

}  // namespace quillon
