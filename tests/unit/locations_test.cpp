#include "locations.h"

#include <gtest/gtest.h>

#include <map>

#include "base/paths.h"

using namespace quillon;

namespace {
EnvironmentReader environment(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}
}  // namespace

TEST(Locations, UsualMachine) {
    const Locations l = locations_from(environment({{"ProgramW6432", "C:\\Program Files"},
                                                    {"ProgramFiles", "C:\\Program Files (x86)"},
                                                    {"ProgramData", "C:\\ProgramData"},
                                                    {"SystemRoot", "C:\\WINDOWS"}}));
    EXPECT_EQ(l.install_dir, "C:\\Program Files\\Quillon Host");
    EXPECT_EQ(l.state_dir, "C:\\ProgramData\\Quillon Host");
    EXPECT_EQ(l.update_dir, "C:\\Program Files\\Quillon Host\\Update");
    EXPECT_EQ(join_path(l.system32, "taskkill.exe"), "C:\\WINDOWS\\System32\\taskkill.exe");
}

TEST(Locations, FallBackVariableByVariable) {
    Locations l = locations_from(environment({{"ProgramFiles", "D:\\Apps"}, {"ProgramData", "E:\\Data\\"}}));
    EXPECT_EQ(l.install_dir, "D:\\Apps\\Quillon Host");
    EXPECT_EQ(l.update_dir, "D:\\Apps\\Quillon Host\\Update");
    EXPECT_EQ(l.state_dir, "E:\\Data\\Quillon Host");
    EXPECT_EQ(l.system32, "C:\\Windows\\System32");

    l = locations_from(environment({}));
    EXPECT_EQ(l.install_dir, "C:\\Program Files\\Quillon Host");
    EXPECT_EQ(l.state_dir, "C:\\ProgramData\\Quillon Host");
    EXPECT_EQ(l.update_dir, "C:\\Program Files\\Quillon Host\\Update");

    // A set value is used as it is, even an empty one.
    l = locations_from(environment({{"ProgramW6432", ""}, {"SystemRoot", "X:"}}));
    EXPECT_EQ(l.install_dir, "Quillon Host");
    EXPECT_EQ(l.system32, "X:System32");
}
