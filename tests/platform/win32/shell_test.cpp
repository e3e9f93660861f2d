#include "orlune/platform/shell.h"

#include <gtest/gtest.h>

namespace orlune::platform {
namespace {

// The shell would run programs and open local files; those never get there.
TEST(OpenUrl, RefusesAnythingButWebMailAndPhoneAddresses) {
    for (const char* url : {
             "file:///C:/windows/system32/notepad.exe",
             "C:\\windows\\system32\\notepad.exe",
             "notepad.exe",
             "javascript:alert(1)",
             "ms-settings:",
             "\\\\server\\share\\tool.exe",
             "",
         }) {
        const auto opened = open_url(url);
        ASSERT_FALSE(opened) << url;
        EXPECT_EQ(opened.error(),
                  "Only web, mail and telephone addresses can be opened (http, https, mailto, tel)")
            << url;
    }
}

}  // namespace
}  // namespace orlune::platform
