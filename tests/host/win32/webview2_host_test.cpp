// The WebView2 backend in this process, with runtime registrations and a
// profile folder of the test's own, against the stand-in runtime library.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orlune/host/app_description.h"
#include "support/registry_values.h"
#include "support/temp_folder.h"
#include "webview2_startup.h"

namespace orlune::host::win32 {
namespace {

using platform::testing::register_runtime;

using platform::testing::TempFolder;

int installer_windows_of_this_thread() {
    int count = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring(name) == L"OrluneSetupWindow") ++*reinterpret_cast<int*>(data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

class WebView2HostTest : public ::testing::Test {
protected:
    WebView2HostTest()
        : key_(L"Software\\OrluneTests\\webview2-host-" + std::to_wstring(GetCurrentProcessId())) {}

    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
        SetEnvironmentVariableW(L"ORLUNE_FAKE_RUNTIME", nullptr);
    }

    // The stand-in runtime, registered under the test's own key.
    void register_stand_in(const wchar_t* mode) {
        SetEnvironmentVariableW(L"ORLUNE_FAKE_RUNTIME", mode);
        const std::filesystem::path folder = runtime_.path() / L"1.0.0.1";
        std::filesystem::create_directories(folder / L"EBWebView" / L"x64");
        wchar_t here[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, here);
        std::filesystem::copy_file(std::filesystem::path(here) / L"EmbeddedBrowserWebView.dll",
                                   folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(register_runtime(key_, L"1.0.0.1", folder.wstring()));
    }

    std::unique_ptr<WebViewHost> make_host() {
        StartupSettings startup;
        startup.registrations = {{HKEY_CURRENT_USER, key_, 0, L"per-user"}};
        startup.profile_folder = profile_.path().wstring();
        Result<std::unique_ptr<WebViewHost>> host = make_webview2_host({}, std::move(startup));
        EXPECT_TRUE(host) << host.error();
        return host ? std::move(host).value() : nullptr;
    }

    std::wstring key_;
    TempFolder runtime_;
    TempFolder profile_;
};

TEST_F(WebView2HostTest, NoWindowIsLeftWhenTheWebViewCannotBeHad) {
    struct Case {
        const wchar_t* mode;  // nullptr: no runtime registered
        const char* error;
    };
    const Case cases[] = {
        {nullptr, "the WebView2 runtime is not installed"},
        {L"entry-fails", "cannot start the WebView2 runtime: "},
        {L"environment-fails", "cannot start the WebView2 runtime: "},
        {L"controller-fails", "cannot create the web view (0x80004005)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        if (c.mode) register_stand_in(c.mode);
        std::unique_ptr<WebViewHost> host = make_host();
        ASSERT_TRUE(host);
        const Result<void> created = host->create_window(WindowRecord{}, "/* bridge */", nullptr);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().rfind(c.error, 0), 0u) << created.error();
        EXPECT_EQ(installer_windows_of_this_thread(), 0);
    }
}

TEST_F(WebView2HostTest, RunsDispatchedTasksInOrderAndHandsOnOnlyOwnMessages) {
    register_stand_in(L"page");
    std::unique_ptr<WebViewHost> host = make_host();
    ASSERT_TRUE(host);

    std::vector<int> ran;
    host->dispatch([&ran] { ran.push_back(0); });  // before the window exists
    std::vector<std::string> messages;
    const Result<void> created =
        host->create_window(WindowRecord{}, "/* bridge */", [&](std::string message) {
            messages.push_back(message);
            if (message.find("\"window.close\"") != std::string::npos) host->close();
        });
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(installer_windows_of_this_thread(), 1);
    const WindowState state = host->window_state();
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(state.title, "Orlune Setup");
    EXPECT_FALSE(state.decorated);
    EXPECT_FALSE(state.resizable);
    EXPECT_FALSE(state.maximizable);
    EXPECT_TRUE(state.minimizable);

    std::thread other([&] {
        for (int i = 1; i <= 200; ++i) host->dispatch([&ran, i] { ran.push_back(i); });
    });
    other.join();
    host->run();  // until the page's close

    ASSERT_EQ(ran.size(), 201u);
    for (int i = 0; i <= 200; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
    ASSERT_EQ(messages.size(), 4u) << "the foreign page's message is dropped";
    EXPECT_NE(messages[0].find("\"id\":1,"), std::string::npos);
    EXPECT_NE(messages[3].find("\"window.close\""), std::string::npos);
    EXPECT_EQ(installer_windows_of_this_thread(), 0);
}

}  // namespace
}  // namespace orlune::host::win32
