// UTF-8 inside, UTF-16 at every Windows call: one pair of conversions for the whole program.
#pragma once
#include <string>
#include <string_view>

namespace quillon {

// Invalid sequences (unpaired surrogates, bad UTF-8) become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
std::string sanitize_utf8(std::string_view bytes);

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace quillon
