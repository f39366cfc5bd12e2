/*
 * Checks the text a failure is shown as. A Win32 code becomes the system's message followed by "
 * (os error N)" with the code in decimal. An HRESULT becomes its description followed by the code
 * in hex, or the hex alone when there is no message. A description passed in replaces the system's
 * message unless it is empty, and within() puts its context and ": " in front of the inner
 * failure's text, so the outermost context comes first. last_error() reads the calling thread's
 * last error, so each call must directly follow the SetLastError it is meant to see.
 */
#include "base/win/error_text_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "system_text.h"

using namespace quillon;

TEST(ErrorText, OsErrorForm) {
    ASSERT_FALSE(system_text(ERROR_FILE_NOT_FOUND).empty());
    EXPECT_EQ(system_message(ERROR_FILE_NOT_FOUND), system_text(ERROR_FILE_NOT_FOUND));
    // ERROR_FILE_NOT_FOUND is 2 and ERROR_SHARING_VIOLATION is 32, so the suffix carries the code
    // in decimal.
    EXPECT_EQ(os_error_text(ERROR_FILE_NOT_FOUND), system_text(ERROR_FILE_NOT_FOUND) + " (os error 2)");
    EXPECT_EQ(os_error_text(ERROR_SHARING_VIOLATION), system_text(ERROR_SHARING_VIOLATION) + " (os error 32)");
}

TEST(ErrorText, HresultForm) {
    // HRESULT_FROM_WIN32 sets the failure bit and the Win32 facility above the code, so 2 becomes
    // 0x80070002, while the message is still the one for the plain code 2.
    EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), system_text(2) + " (0x80070002)");
    EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)), system_text(3) + " (0x80070003)");
    // A code without a message is written alone.
    ASSERT_TRUE(system_text(0xA0001234).empty());
    EXPECT_EQ(hresult_text(static_cast<HRESULT>(0xA0001234)), "0xA0001234");
}

TEST(ErrorText, AGivenDescriptionWinsOverTheSystemsMessage) {
    EXPECT_EQ(hresult_text(E_FAIL, "The stand-in refused."), "The stand-in refused. (0x80004005)");
    // An empty description counts as none, so the system's message is used.
    EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), ""), system_text(3) + " (0x80070003)");
}

TEST(ErrorText, AFailureIsItsContextThenTheWordsForItsCode) {
    EXPECT_EQ(error_text(SetupError{"This installer is damaged (a.dll). Please download it again."}),
              "This installer is damaged (a.dll). Please download it again.");
    EXPECT_EQ(error_text(win32_error(ERROR_SHARING_VIOLATION)), os_error_text(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(error_text(within("Couldn't write a.dll", win32_error(ERROR_SHARING_VIOLATION))),
              "Couldn't write a.dll: " + os_error_text(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(error_text(within("Couldn't add it", hresult_error(E_FAIL, "The stand-in refused."))),
              "Couldn't add it: The stand-in refused. (0x80004005)");
    EXPECT_EQ(error_text(within("Couldn't add it", hresult_error(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)))),
              "Couldn't add it: " + system_text(3) + " (0x80070003)");
}

TEST(ErrorText, EachContextAddedGoesInFront) {
    const SetupError inner = within("couldn't read a", win32_error(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(error_text(within("publishing", inner)),
              "publishing: couldn't read a: " + os_error_text(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(error_text(within("publishing", SetupError{"the feed is broken"})), "publishing: the feed is broken");
}

TEST(ErrorText, TheLastErrorIsTheOneTheSystemLeft) {
    SetLastError(ERROR_ACCESS_DENIED);
    const SetupError error = last_error();
    EXPECT_EQ(error.kind, CodeKind::win32);
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(error_text(error), os_error_text(ERROR_ACCESS_DENIED));
}

// A failed call that left no code must not read as "The operation completed successfully.".
TEST(ErrorText, ALastErrorOfZeroIsStillAFailureWithAReason) {
    // ERROR_SUCCESS is zero, and last_error() puts kFailureWithoutCode in its place.
    SetLastError(ERROR_SUCCESS);
    const SetupError error = last_error();
    EXPECT_EQ(error.kind, CodeKind::win32);
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(kFailureWithoutCode));
    EXPECT_NE(error_text(error), os_error_text(ERROR_SUCCESS));
}
