// Which process image is Quillon Host: the one name rule that every host lookup shares.
#pragma once
#include <string_view>

namespace quillon {

// True when the UTF-8 image name is "Quillon Host.exe" in any mix of ASCII letter case. Only
// "A" to "Z" are folded, so a name that differs elsewhere (other letters, anything added) never
// counts.
bool is_host_image_name(std::string_view utf8_name);

}  // namespace quillon
