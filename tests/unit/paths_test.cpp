#include "base/paths.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quillon {
namespace {

TEST(Paths, JoinAddsOneSeparatorOnlyWhereNeeded) {
    EXPECT_EQ(join_path("C:\\Program Files", "Quillon Host"), "C:\\Program Files\\Quillon Host");
    EXPECT_EQ(join_path("C:\\Program Files\\", "Quillon Host"), "C:\\Program Files\\Quillon Host");
    EXPECT_EQ(join_path("C:/Apps/", "x"), "C:/Apps/x");
    EXPECT_EQ(join_path("C:", "x"), "C:x");
    EXPECT_EQ(join_path("", "x"), "x");
    EXPECT_EQ(join_path("D:\\a", ""), "D:\\a\\");
}

TEST(Paths, SamePathTextComparesComponentByComponent) {
    struct Case {
        std::string_view a, b;
        bool same;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe",
         "C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe", true},
        // Either separator, and runs of them, are alike.
        {"C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe",
         "C:/Program Files/Quillon Host/Quillon Host Setup.exe", true},
        {"C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe",
         "C:\\\\Program Files//\\Quillon Host\\/Quillon Host Setup.exe", true},
        {"C:\\a\\b\\", "C:\\a\\b", true},
        // Components are compared exactly: no case folding, no short names, no dot handling.
        {"C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe",
         "c:\\program files\\quillon host\\quillon host setup.exe", false},
        {"C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe",
         "C:\\PROGRA~1\\Quillon Host\\Quillon Host Setup.exe", false},
        {"C:\\a\\.\\b", "C:\\a\\b", false},
        {"C:\\a\\x\\..\\b", "C:\\a\\b", false},
        {"C:\\a\\b ", "C:\\a\\b", false},
        // A component is never split or joined across a separator.
        {"C:\\ab\\c", "C:\\a\\bc", false},
        {"C:\\a\\b", "C:\\a\\b\\c", false},
        {"C:\\a\\b\\c", "C:\\a\\b", false},
        // How the path starts matters: drive-relative, rooted and network paths differ.
        {"C:\\a", "C:a", false},
        {"\\a", "a", false},
        {"\\\\server\\share\\a", "\\server\\share\\a", false},
        {"\\\\server\\share\\a", "//server/share/a", true},
        {"", "", true},
        {"", "\\", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_path_text(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(same_path_text(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}

}  // namespace
}  // namespace quillon
