#include "base/win/error_text_win.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace quillon;

TEST(ErrorText, OsErrorForm) {
    const std::string message = system_message(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(message.empty());
    EXPECT_NE(message.back(), '\n');
    EXPECT_NE(message.back(), '\r');
    EXPECT_NE(message.back(), ' ');
    EXPECT_EQ(os_error_text(ERROR_FILE_NOT_FOUND), message + " (os error 2)");
}

TEST(ErrorText, HresultForm) {
    EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), system_message(2) + " (0x80070002)");
    EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)), system_message(3) + " (0x80070003)");
    // A code without a message is written alone.
    EXPECT_EQ(hresult_text(static_cast<HRESULT>(0xA0001234)), "0xA0001234");
}
