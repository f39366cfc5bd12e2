// The locations of a real (Wine) process: the system's answers, whatever the environment says.
#include "shared/locations_win.h"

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

TEST(Locations, ProgramFilesAndProgramDataAreWhereTheMachineRecordsThem) {
    // This test's prefix is its own: the machine's records can be changed freely.
    const auto set = [](const wchar_t* key, const wchar_t* value, DWORD type, const wchar_t* text) {
        return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, value, type, text,
                               static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    };
    ASSERT_EQ(set(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir", REG_SZ, L"D:\\Apps"),
              ERROR_SUCCESS);
    ASSERT_EQ(set(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", L"ProgramData", REG_EXPAND_SZ,
                  L"%SystemDrive%\\Shared"),
              ERROR_SUCCESS);
    // The drive comes from the system's Windows folder, not from the environment.
    SetEnvironmentVariableW(L"SystemDrive", L"Q:");
    EXPECT_EQ(install_dir(), "D:\\Apps\\Quillon Host");
    EXPECT_EQ(update_dir(), "D:\\Apps\\Quillon Host\\Update");
    EXPECT_EQ(state_dir(), "C:\\Shared\\Quillon Host");
}
