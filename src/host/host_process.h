// Which process image is Quillon Host: the one name rule that every host lookup shares.
#pragma once
#include <string>
#include <string_view>

namespace quillon {

// True when the UTF-8 image name is "Quillon Host.exe" in any mix of ASCII letter case. Only
// "A" to "Z" are folded, so a name that differs elsewhere (other letters, anything added) never
// counts.
bool is_host_image_name(std::string_view utf8_name);

// The image name in a process list entry's fixed field of UTF-16 units: the units before the
// first zero, as UTF-8 with unpaired surrogates replaced. A field without a zero holds no name.
std::string image_name_from_field(std::u16string_view field);

}  // namespace quillon
