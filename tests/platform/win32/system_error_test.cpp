/*
 * Checks the text made for a system error code: the shape of the message, a code that has no
 * message, and the variant that reads the thread's last error.
 */
#include "orlune/platform/system_error.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orlune::platform {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The system's message, one line, then the code: "<message> (os error N)".
TEST(SystemErrorText, IsTheSystemMessageOnOneLineWithTheCode) {
    for (const unsigned long code :
         {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND}) {
        const std::string text = system_error_text(code);
        const std::string suffix = " (os error " + std::to_string(code) + ")";
        ASSERT_THAT(text, EndsWith(suffix));
        // The ASSERT above keeps this subtraction from wrapping round when the text is shorter
        // than the suffix.
        const std::string message = text.substr(0, text.size() - suffix.size());
        EXPECT_FALSE(message.empty()) << code;
        EXPECT_THAT(text, Not(HasSubstr("\r"))) << code;
        EXPECT_THAT(text, Not(HasSubstr("\n"))) << code;
        EXPECT_NE(message.back(), ' ') << code;
    }
}

TEST(SystemErrorText, CodeWithoutMessageStillNamesTheCode) {
    // The code is printed in decimal: 0x20001234 is 536870912 + 4660 = 536875572.
    EXPECT_EQ(system_error_text(0x20001234), "Unknown error (os error 536875572)");
}

TEST(SystemErrorText, LastErrorIsTheThreadsLastError) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(last_system_error_text(), system_error_text(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace orlune::platform
