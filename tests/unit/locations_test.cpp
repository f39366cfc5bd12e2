/*
 * Checks how locations_from turns the folders the system reports into the program's directories,
 * and how expand_recorded_folder resolves a recorded folder path. Each test fills a SystemFolders
 * with chosen answers and compares the resulting Locations fields against fixed paths; an absent
 * or empty answer stands for a failed call. A failed folder is derived from another reported
 * folder where it can be, and otherwise takes its drive C default.
 */
#include "shared/locations.h"

#include <gtest/gtest.h>

#include "base/paths.h"

using namespace quillon;

// The Program Files answer ends in a separator, yet install_dir has a single backslash before the
// product name, because join_path adds one only where needed.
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
        // All five folders get the same failed answer, so no fallback can lean on another reported
        // folder and every field takes its drive C default.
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
    // Only the Windows and ProgramData folders are reported; the trailing separator on ProgramData
    // is not doubled in the derived Start menu path, and install_dir, with nothing to derive from,
    // keeps its default.
    const Locations l = locations_from(system);
    // System32 lies in the Windows folder; the Start menu in ProgramData.
    EXPECT_EQ(l.system32, "D:\\WINNT\\System32");
    EXPECT_EQ(l.start_menu_programs, "E:\\Data\\Microsoft\\Windows\\Start Menu\\Programs");
    EXPECT_EQ(l.install_dir, "C:\\Program Files\\Quillon Host");
}

TEST(Locations, ARecordedFolderTakesTheSystemDriveFromTheWindowsFolderOnly) {
    const std::optional<std::string> windows = "D:\\WINNT";
    struct Case {
        std::string_view recorded;
        std::optional<std::string> windows;
        std::optional<std::string> expected;
    };
    // Only %SystemDrive%, in any ASCII case and only as the first component, is expanded, to the
    // drive letter and colon that start the Windows folder: "%SystemDrive%\ProgramData" with
    // "D:\WINNT" gives "D:\ProgramData". Text without a variable comes back unchanged, and any
    // other percent sign, such as an unclosed or later variable, gives nullopt.
    const Case cases[] = {
        {"C:\\Program Files", windows, "C:\\Program Files"},
        {"%SystemDrive%\\ProgramData", windows, "D:\\ProgramData"},
        {"%SYSTEMDRIVE%\\ProgramData", windows, "D:\\ProgramData"},
        {"%systemdrive%", std::string("E:"), "E:"},
        // Any other variable would come from the environment, which the starting user sets.
        {"%ProgramData%", windows, std::nullopt},
        {"%SystemDrive%\\%USERNAME%", windows, std::nullopt},
        {"C:\\%SystemDrive%", windows, std::nullopt},
        {"%SystemDrive\\Data", windows, std::nullopt},
        // Without a drive letter in the Windows folder the drive cannot be told.
        {"%SystemDrive%\\ProgramData", std::nullopt, std::nullopt},
        {"%SystemDrive%\\ProgramData", std::string("\\\\server\\share\\Windows"), std::nullopt},
        {"%SystemDrive%\\ProgramData", std::string("D:WINNT"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand_recorded_folder(c.recorded, c.windows), c.expected) << c.recorded;
}
