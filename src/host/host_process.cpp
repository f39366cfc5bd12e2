/*
 * Decides whether a process image is the host by comparing its name byte by byte with a lowercase
 * constant, folding only ASCII capitals. It also takes the name from a fixed UTF-16 field, up to
 * its first zero, and converts it to UTF-8.
 */
#include "host/host_process.h"

#include "base/text.h"

namespace quillon {

namespace {
constexpr std::string_view kLowerHostImageName = "quillon host.exe";
}

bool is_host_image_name(std::string_view utf8_name) {
    if (utf8_name.size() != kLowerHostImageName.size()) return false;
    for (std::size_t i = 0; i < utf8_name.size(); ++i) {
        char c = utf8_name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kLowerHostImageName[i]) return false;
    }
    return true;
}

std::string image_name_from_field(std::u16string_view field) {
    const std::size_t end = field.find(u'\0');
    if (end == std::u16string_view::npos) return {};
    return utf16_to_utf8(field.substr(0, end));
}

}  // namespace quillon
