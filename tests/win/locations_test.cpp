// The locations taken from the environment of a real (Wine) process.
#include "locations_win.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace quillon;

TEST(Locations, InvalidTextCountsAsUnset) {
    const wchar_t lone_surrogate[] = {L'D', L':', 0xD800, 0};
    SetEnvironmentVariableW(L"ProgramW6432", lone_surrogate);
    SetEnvironmentVariableW(L"ProgramFiles", L"E:\\Apps\\");
    EXPECT_EQ(install_dir(), "E:\\Apps\\Quillon Host");
    SetEnvironmentVariableW(L"ProgramFiles", nullptr);
    EXPECT_EQ(install_dir(), "C:\\Program Files\\Quillon Host");
    SetEnvironmentVariableW(L"ProgramData", lone_surrogate);
    EXPECT_EQ(state_dir(), "C:\\ProgramData\\Quillon Host");
}
