#include "base/win/error_text_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "system_text.h"

using namespace quillon;

TEST(ErrorText, OsErrorForm) {
    ASSERT_FALSE(system_text(ERROR_FILE_NOT_FOUND).empty());
    EXPECT_EQ(system_message(ERROR_FILE_NOT_FOUND), system_text(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(os_error_text(ERROR_FILE_NOT_FOUND), system_text(ERROR_FILE_NOT_FOUND) + " (os error 2)");
    EXPECT_EQ(os_error_text(ERROR_SHARING_VIOLATION), system_text(ERROR_SHARING_VIOLATION) + " (os error 32)");
}

TEST(ErrorText, HresultForm) {
    EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), system_text(2) + " (0x80070002)");
    EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)), system_text(3) + " (0x80070003)");
    // A code without a message is written alone.
    ASSERT_TRUE(system_text(0xA0001234).empty());
    EXPECT_EQ(hresult_text(static_cast<HRESULT>(0xA0001234)), "0xA0001234");
}
