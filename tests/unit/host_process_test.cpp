#include "host/host_process.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quillon {
namespace {

TEST(HostProcess, MatchesOnlyTheHostImageInAnyAsciiLetterCase) {
    struct Case {
        std::string_view name;
        bool host;
    };
    const Case cases[] = {
        {"Quillon Host.exe", true},
        {"quillon host.exe", true},
        {"QUILLON HOST.EXE", true},
        {"qUiLlOn hOsT.ExE", true},
        {"Quillon Host.exe.bak", false},
        {"Quillon Host", false},
        {"Quillon Host.exe ", false},
        {" Quillon Host.exe", false},
        {"Quillon Host.ex", false},
        {"Quillon_Host.exe", false},
        {"Quillon Host.com", false},
        {"", false},
        // Sixteen bytes but one letter replaced: still not the host.
        {"Quillon Hosx.exe", false},
        // Non-ASCII letters are never folded, even where they look alike: a Kelvin sign for "k"
        // or a dotless capital I would match under Unicode case folding rules.
        {"QUILLON HOST.EXE\xe2\x84\xaa", false},
        {"Qu\xc4\xb0llon Host.exe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_host_image_name(c.name), c.host) << '"' << c.name << '"';
}

TEST(HostProcess, ComparesBytesNotCharacters) {
    // A 16-character name with a non-ASCII letter is longer than 16 bytes and never matches;
    // a name of 16 bytes must equal the lower-case form byte for byte.
    EXPECT_FALSE(is_host_image_name("Qu\xc3\xaellon Host.exe"));  // "î" for "i"
    EXPECT_FALSE(is_host_image_name("Quillon Host.ex\xc3"));      // 16 bytes, broken tail
    const std::string_view with_nul("quillon host.exe\0", 17);
    EXPECT_FALSE(is_host_image_name(with_nul));
}

TEST(HostProcess, ImageNameEndsAtTheFirstZeroOfTheField) {
    std::u16string field(260, u'\0');
    field.replace(0, 16, u"Quillon Host.exe");
    EXPECT_EQ(image_name_from_field(field), "Quillon Host.exe");
    // Whatever lies behind the first zero is not part of the name.
    field.replace(16, 5, std::u16string_view(u"\0.bak", 5));
    EXPECT_EQ(image_name_from_field(field), "Quillon Host.exe");
    // A field filled to the end has no terminator and so no name, not a cut-off one.
    EXPECT_EQ(image_name_from_field(std::u16string(260, u'Q')), "");
    EXPECT_EQ(image_name_from_field(u""), "");
    // An unpaired surrogate becomes U+FFFD, which never makes a 16-byte host name.
    std::u16string broken(260, u'\0');
    broken.replace(0, 16, u"Quillon Host.ex\xD800");
    EXPECT_EQ(image_name_from_field(broken), "Quillon Host.ex\xEF\xBF\xBD");
    EXPECT_FALSE(is_host_image_name(image_name_from_field(broken)));
}

}  // namespace
}  // namespace quillon
