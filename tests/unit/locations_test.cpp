#include "locations.h"
#include "base/paths.h"

#include <gtest/gtest.h>

using namespace quillon;

TEST(JoinPath, AddsOneSeparatorOnlyWhereNeeded) {
    EXPECT_EQ(join_path("C:\\Program Files", "Quillon Host"), "C:\\Program Files\\Quillon Host");
    EXPECT_EQ(join_path("C:\\Program Files\\", "Quillon Host"), "C:\\Program Files\\Quillon Host");
    EXPECT_EQ(join_path("C:/Apps/", "x"), "C:/Apps/x");
    EXPECT_EQ(join_path("C:", "x"), "C:x");
    EXPECT_EQ(join_path("", "x"), "x");
    EXPECT_EQ(join_path("D:\\a", ""), "D:\\a\\");
}

TEST(Locations, WhatTheSystemReportsIsUsed) {
    SystemFolders system;
    system.system = "D:\\WINNT\\system32";
    system.windows = "D:\\WINNT";
    system.program_files = "D:\\Program Files\\";
    system.program_data = "E:\\Data";
    system.common_programs = "E:\\Menu\\Programs";
    const Locations l = locations_from(system);
    EXPECT_EQ(l.install_dir, "D:\\Program Files\\Quillon Host");
    EXPECT_EQ(l.update_dir, "D:\\Program Files\\Quillon Host\\Update");
    EXPECT_EQ(l.state_dir, "E:\\Data\\Quillon Host");
    EXPECT_EQ(join_path(l.system32, "taskkill.exe"), "D:\\WINNT\\system32\\taskkill.exe");
    EXPECT_EQ(l.windows, "D:\\WINNT");
    EXPECT_EQ(l.start_menu_programs, "E:\\Menu\\Programs");
}

TEST(Locations, AFolderTheSystemCannotTellTakesItsUsualPlace) {
    // Nothing reported, and an empty answer, both count as failed calls.
    for (const std::optional<std::string>& failed : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        const SystemFolders system{failed, failed, failed, failed, failed};
        const Locations l = locations_from(system);
        EXPECT_EQ(l.install_dir, "C:\\Program Files\\Quillon Host");
        EXPECT_EQ(l.update_dir, "C:\\Program Files\\Quillon Host\\Update");
        EXPECT_EQ(l.state_dir, "C:\\ProgramData\\Quillon Host");
        EXPECT_EQ(l.system32, "C:\\Windows\\System32");
        EXPECT_EQ(l.windows, "C:\\Windows");
        EXPECT_EQ(l.start_menu_programs, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
    }
}

TEST(Locations, OneFailedCallFallsBackOnTheOthersAnswers) {
    SystemFolders system;
    system.windows = "D:\\WINNT";
    system.program_data = "E:\\Data\\";
    const Locations l = locations_from(system);
    // System32 lies in the Windows folder; the Start menu in ProgramData.
    EXPECT_EQ(l.system32, "D:\\WINNT\\System32");
    EXPECT_EQ(l.start_menu_programs, "E:\\Data\\Microsoft\\Windows\\Start Menu\\Programs");
    EXPECT_EQ(l.install_dir, "C:\\Program Files\\Quillon Host");
}
