#include "orlune/platform/shell.h"

#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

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

TEST(RevealItem, AMissingItemIsNamedAndNothingOpens) {
    const std::string missing = "C:\\no such folder\\Orlune.exe";
    const auto revealed = reveal_item(missing);
    ASSERT_FALSE(revealed);
    EXPECT_EQ(revealed.error(), "no such item: " + missing);
}

// The dialog needs a single-threaded apartment; a thread already in the
// multi-threaded one gets no dialog and no answer, and keeps its COM mode.
TEST(PickFolder, ThreadInTheMultiThreadedApartmentGetsNothing) {
    std::optional<std::string> picked = "not called";
    HRESULT still_mta = E_FAIL;
    std::thread worker([&] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        picked = pick_folder("Choose install location");
        still_mta = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ::CoUninitialize();
        ::CoUninitialize();
    });
    worker.join();
    EXPECT_EQ(picked, std::nullopt);
    EXPECT_EQ(still_mta, S_FALSE);  // already initialised in that mode
}

}  // namespace
}  // namespace orlune::platform
