// The locations of a real (Wine) process: the system's answers, whatever the environment says.
#include "locations_win.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace quillon;

TEST(Locations, TheEnvironmentDoesNotMoveThem) {
    SetEnvironmentVariableW(L"ProgramW6432", L"C:\\users\\Public\\Programs");
    SetEnvironmentVariableW(L"ProgramFiles", L"C:\\users\\Public\\Programs");
    SetEnvironmentVariableW(L"ProgramData", L"C:\\users\\Public\\Data");
    EXPECT_EQ(install_dir(), "C:\\Program Files\\Quillon Host");
    EXPECT_EQ(update_dir(), "C:\\Program Files\\Quillon Host\\Update");
    EXPECT_EQ(state_dir(), "C:\\ProgramData\\Quillon Host");
    EXPECT_EQ(start_menu_programs_dir(), "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
}
