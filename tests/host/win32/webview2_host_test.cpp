// The WebView2 backend in this process, with runtime registrations and a
// profile folder of the test's own, against the stand-in runtime library.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_life_cycle.h"
#include "orlune/host/app_description.h"
#include "orlune/host/bridge.h"
#include "orlune/host/commands.h"
#include "orlune/install/installed.h"
#include "support/registry_values.h"
#include "support/temp_folder.h"
#include "test_runtime.h"
#include "webview2_startup.h"

namespace orlune::host::win32 {
namespace {

using platform::testing::register_runtime;
using platform::testing::TempFolder;
using ::testing::HasSubstr;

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

// How many lines of the log start with `prefix`.
int lines_starting(const std::string& log, const std::string& prefix) {
    int count = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) ++count;
    return count;
}

// Runs the host's event loop; should the page never close the window (a
// fault), the window is closed after a deadline and the test fails instead
// of waiting for ctest's time-out.
Result<void> run_until_closed(WebViewHost& host) {
    constexpr UINT kDeadlineMs = 20000;
    static WebViewHost* running = nullptr;
    static bool timed_out = false;
    running = &host;
    timed_out = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, kDeadlineMs, [](HWND, UINT, UINT_PTR, DWORD) {
        timed_out = true;
        if (running) running->close();
    });
    Result<void> ran = host.run();
    KillTimer(nullptr, timer);
    running = nullptr;
    EXPECT_FALSE(timed_out) << "the window was still open after " << kDeadlineMs << " ms";
    return ran;
}

class WebView2HostTest : public ::testing::Test {
protected:
    WebView2HostTest() { SetEnvironmentVariableW(L"ORLUNE_FAKE_RUNTIME_LOG", log_path().c_str()); }

    void TearDown() override {
        SetEnvironmentVariableW(L"ORLUNE_FAKE_RUNTIME", nullptr);
        SetEnvironmentVariableW(L"ORLUNE_FAKE_RUNTIME_LOG", nullptr);
    }

    // The stand-in runtime, registered under the test's own key.
    void register_stand_in(const wchar_t* mode) {
        SetEnvironmentVariableW(L"ORLUNE_FAKE_RUNTIME", mode);
        wchar_t here[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, here);
        const std::filesystem::path folder = testing::make_runtime_folder(
            runtime_.path(), L"1.0.0.1", testing::RuntimeLibraryFile::StandIn,
            std::filesystem::path(here) / L"EmbeddedBrowserWebView.dll");
        ASSERT_TRUE(register_runtime(key_.path(), L"1.0.0.1", folder.wstring()));
    }

    // A host that looks for the runtime under the test's key only, whatever
    // the machine's environment and policies say.
    std::unique_ptr<WebViewHost> make_host(decltype(&PostMessageW) post = PostMessageW) {
        StartupSettings startup;
        startup.post_message = post;
        startup.runtime.channels = {
            {ReleaseChannel::Stable, {{HKEY_CURRENT_USER, key_.path(), 0, L"per-user"}}}};
        startup.runtime.sources = SettingSources{};
        startup.profile_folder = profile_.path().wstring();
        Result<std::unique_ptr<WebViewHost>> host = make_webview2_host({}, std::move(startup));
        EXPECT_TRUE(host) << host.error();
        return host ? std::move(host).value() : nullptr;
    }

    // A new host on the stand-in in `mode` (with a fresh log), its window
    // asked for with a bare bridge.
    struct Started {
        std::unique_ptr<WebViewHost> host;
        Result<void> created;
    };
    Started start(const wchar_t* mode) {
        clear_log();
        register_stand_in(mode);
        Started started{make_host(), fail("no host")};
        if (started.host)
            started.created = started.host->create_window(WindowRecord{}, "/* bridge */", nullptr);
        return started;
    }

    std::filesystem::path log_path() const { return logs_.path() / L"runtime.log"; }
    std::string log() const {
        std::ifstream in(log_path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void clear_log() { std::filesystem::remove(log_path()); }

    testing::TestKey key_{L"webview2-host"};
    TempFolder runtime_;
    TempFolder profile_;
    TempFolder logs_;
};

TEST_F(WebView2HostTest, NoWindowIsLeftWhenTheWebViewCannotBeHad) {
    struct Case {
        const wchar_t* mode;  // nullptr: no runtime registered
        const char* error;
        int attempts;  // environments asked for: a second one where it may help
    };
    const Case cases[] = {
        {nullptr, "the WebView2 runtime is not installed", 0},
        {L"entry-fails", "cannot start the WebView2 runtime: ", 2},
        {L"environment-fails", "cannot start the WebView2 runtime: ", 2},
        {L"controller-fails", "cannot create the web view (0x80004005)", 2},
        {L"environment-invalid-state", "cannot start the WebView2 runtime: ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        clear_log();
        if (c.mode) register_stand_in(c.mode);
        std::unique_ptr<WebViewHost> host = make_host();
        ASSERT_TRUE(host);
        const Result<void> created = host->create_window(WindowRecord{}, "/* bridge */", nullptr);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().rfind(c.error, 0), 0u) << created.error();
        EXPECT_EQ(installer_windows_of_this_thread(), 0);
        EXPECT_EQ(lines_starting(log(), "entry "), c.attempts) << log();
    }
}

// A runtime replaced while it starts fails the first attempt; the second,
// which looks for the runtime anew, shows the page. The system asking the
// hidden window to close while the web view is made, at any step of its
// creation, ends the start-up at once: no window, no error, nothing shown,
// and nothing left for the event loop to wait for.
TEST_F(WebView2HostTest, AStartIsTriedOnceMoreOrEndsQuietlyWhenClosed) {
    struct Case {
        const wchar_t* mode;
        bool shown;
        int environments;
    };
    const Case cases[] = {
        {L"entry-fails-once", true, 2},         {L"environment-fails-once", true, 2},
        {L"controller-fails-once", true, 2},    {L"close-before-environment", false, 1},
        {L"close-before-controller", false, 1}, {L"close-before-script", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.mode).string());
        const Started started = start(c.mode);
        ASSERT_TRUE(started.host);
        EXPECT_TRUE(started.created) << started.created.error();
        EXPECT_EQ(installer_windows_of_this_thread(), c.shown ? 1 : 0);
        const std::string trace = log();
        EXPECT_EQ(lines_starting(trace, "entry "), c.environments) << trace;
        EXPECT_EQ(lines_starting(trace, "navigate "), c.shown ? 1 : 0) << trace;
        EXPECT_EQ(trace.find("visible=1") != std::string::npos, c.shown) << trace;
        EXPECT_EQ(trace.find("system-closes before ") != std::string::npos, !c.shown) << trace;
        if (c.shown) started.host->close();
        EXPECT_TRUE(run_until_closed(*started.host));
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
    EXPECT_TRUE(run_until_closed(*host));  // until the page's close

    ASSERT_EQ(ran.size(), 201u);
    for (int i = 0; i <= 200; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
    ASSERT_EQ(messages.size(), 4u) << "the foreign page's message is dropped";
    EXPECT_NE(messages[0].find("\"id\":1,"), std::string::npos);
    EXPECT_NE(messages[3].find("\"window.close\""), std::string::npos);
    EXPECT_EQ(installer_windows_of_this_thread(), 0);
}

// What ran in the page, in order: every "page N runs SCRIPT" line. (Read
// by hand: a batch's line is too long for std::regex's recursion.)
std::vector<std::pair<int, std::string>> scripts_run(const std::string& log) {
    std::vector<std::pair<int, std::string>> runs;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t runs_at = line.find(" runs ");
        if (line.rfind("page ", 0) != 0 || runs_at == std::string::npos) continue;
        runs.emplace_back(std::stoi(line.substr(5, runs_at - 5)), line.substr(runs_at + 6));
    }
    return runs;
}

// A download's burst of progress events from the pipeline's thread, with a
// request of the page in the middle of it: every event arrives, once and in
// order, in a few scripts, and the answer comes with the next script rather
// than behind the rest of the burst.
TEST_F(WebView2HostTest, ABurstOfEventsGoesInFewScriptsAndAnAnswerIsNotHeldBehindIt) {
    constexpr int kEvents = 2000;
    register_stand_in(L"burst");
    std::unique_ptr<WebViewHost> host = make_host();
    ASSERT_TRUE(host);
    Bridge bridge(*host);
    std::thread pipeline;
    const Result<void> created =
        host->create_window(WindowRecord{}, bridge_script("orlune.example"), [&](std::string m) {
            if (m.find("\"test.burst\"") == std::string::npos) return bridge.on_message(m);
            pipeline = std::thread([&bridge] {
                for (int n = 0; n < kEvents; ++n)
                    bridge.emit("test://burst", "{\"n\":" + std::to_string(n) + "}");
            });
        });
    ASSERT_TRUE(created) << created.error();
    EXPECT_TRUE(run_until_closed(*host));  // until the page closes, with everything it waited for
    if (pipeline.joinable()) pipeline.join();

    const std::string trace = log();
    const std::vector<std::pair<int, std::string>> runs = scripts_run(trace);
    std::vector<int> delivered;
    const std::string event = "__deliver([1],{\"n\":";
    for (const auto& [page, script] : runs)
        for (size_t at = script.find(event); at != std::string::npos;
             at = script.find(event, at + 1))
            delivered.push_back(std::stoi(script.substr(at + event.size())));
    ASSERT_EQ(delivered.size(), static_cast<size_t>(kEvents)) << "none dropped, none twice";
    for (int n = 0; n < kEvents; ++n) ASSERT_EQ(delivered[static_cast<size_t>(n)], n);

    const int executed = lines_starting(trace, "execute ");
    EXPECT_LE(executed * 20, kEvents) << executed << " scripts for " << kEvents << " events";

    // The page asked (request 3) when it saw event 500; scripts run since
    // then up to the one holding the answer.
    const size_t asked = trace.find("page-posts {\"id\":3,");
    ASSERT_NE(asked, std::string::npos) << trace.substr(0, 2000);
    const std::vector<std::pair<int, std::string>> later_runs =
        scripts_run(trace.substr(trace.find('\n', asked) + 1));
    int waited = 0;
    while (waited < static_cast<int>(later_runs.size()) &&
           later_runs[static_cast<size_t>(waited)].second.find("__answer(3,true,true,") ==
               std::string::npos)
        ++waited;
    ASSERT_LT(waited, static_cast<int>(later_runs.size())) << "the request was answered";
    EXPECT_LE(waited, 1) << "scripts ahead of the answer";
}

// A failed process of the web view, raised by the stand-in while a run's
// events are on their way: the page is loaded again (the web view made anew
// where the browser went), and the run's next event reaches the page now
// loaded, which subscribed again. A second loss of the browser, or no new
// environment for it, ends the event loop with the reason.
TEST_F(WebView2HostTest, AFailedProcessOfTheWebViewIsRecoveredFrom) {
    struct Case {
        const wchar_t* mode;
        int navigations, environments, bridges;
        const char* next_event;  // where the run's second event runs; nullptr: nowhere
        const char* run_error;   // nullptr: the page closes the window
    };
    const Case cases[] = {
        {L"render-exited", 2, 1, 1, "page 2 runs", nullptr},
        {L"render-unresponsive", 2, 1, 1, "page 2 runs", nullptr},
        {L"browser-exited", 2, 2, 2, "page 2 runs", nullptr},
        {L"gpu-exited", 1, 1, 1, "page 1 runs", nullptr},
        {L"browser-exited-twice", 2, 2, 2, "page 2 runs",
         "the web view's browser process ended a second time"},
        {L"browser-exited-recreate-fails", 1, 3, 1, nullptr,
         "the web view's browser process ended and the web view could not be made again: "
         "cannot start the WebView2 runtime"},
        // A renderer failing on every load is reloaded a few times only.
        {L"render-exited-always", 4, 1, 1, nullptr, kPageLostTooOftenText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.mode).string());
        clear_log();
        register_stand_in(c.mode);
        std::unique_ptr<WebViewHost> host = make_host();
        ASSERT_TRUE(host);
        Bridge bridge(*host);
        // The first page's latest-version lookup answers only once the next
        // page has asked its own request 3.
        std::vector<std::function<void()>> held;
        CommandServices services;
        services.fetch_manifest_version = [] { return Result<std::string>(std::string("9.9.9")); };
        services.run_in_background = [&held](std::function<void()> work) {
            held.push_back(std::move(work));
        };
        Installed installed;
        CommandHandler commands(std::move(services), installed);
        bridge.set_command_handler(commands);
        const Result<void> created = host->create_window(
            WindowRecord{}, bridge_script("orlune.example"), [&](std::string message) {
                if (message.find("\"test.emit\"") == std::string::npos) {
                    bridge.on_message(message);
                    if (message.find("{\"id\":3,\"page\":\"p2\"") == 0)
                        for (auto& work : held) std::thread(work).join();
                    return;
                }
                // The run emits from its own thread, as the pipeline does.
                const std::string n = message.find("\"n\":1") != std::string::npos ? "1" : "2";
                std::thread([&bridge, n] {
                    bridge.emit("test://run", "{\"n\":" + n + "}");
                }).join();
            });
        ASSERT_TRUE(created) << created.error();
        const Result<void> ran = run_until_closed(*host);
        const std::string trace = log();
        if (c.run_error) {
            ASSERT_FALSE(ran);
            EXPECT_EQ(ran.error().rfind(c.run_error, 0), 0u) << ran.error();
        } else {
            EXPECT_TRUE(ran) << ran.error();
        }
        EXPECT_EQ(installer_windows_of_this_thread(), 0);
        EXPECT_EQ(lines_starting(trace, "navigate "), c.navigations) << trace;
        EXPECT_EQ(lines_starting(trace, "entry "), c.environments) << trace;
        // Each web view made gets the bridge.
        EXPECT_EQ(lines_starting(trace, "document-script bridge=1"), c.bridges) << trace;

        const std::regex second_event(
            "^(page \\d+ runs).*__deliver\\(\\[[0-9,]+\\],\\{\"n\":2\\}\\)");
        std::smatch match;
        bool found = false;
        std::istringstream lines(trace);
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, match, second_event)) {
                found = true;
                if (c.next_event) {
                    EXPECT_EQ(match[1], c.next_event) << line;
                }
            }
        }
        EXPECT_EQ(found, c.next_event != nullptr) << trace;

        // The page loaded anew has its own request 3 answered, and never
        // the first page's request 3, whose answer came late. (A renderer
        // that fails on every load never gets as far as asking.)
        EXPECT_EQ(trace.find("\"9.9.9\""), std::string::npos) << trace;
        if (c.navigations > 1 && c.next_event) {
            EXPECT_EQ(held.size(), 1u);
            EXPECT_NE(trace.find("__answer(3,true,true,\"p2\")"), std::string::npos) << trace;
        }
    }
}

// Posts to the window's queue that are lost (a full queue): the tasks still
// run, in order, and the close (asked for by the last task) still closes the
// window. Lost are the first post only, or every one.
std::atomic<int> posts_to_lose{0};  // -1: every one

BOOL WINAPI losing_post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    int left = posts_to_lose.load();
    while (message >= WM_APP && left != 0) {
        if (left < 0 || posts_to_lose.compare_exchange_weak(left, left - 1)) return FALSE;
    }
    return PostMessageW(window, message, wparam, lparam);
}

TEST_F(WebView2HostTest, ALostPostStallsNoTaskAndNoClose) {
    for (const int lost : {1, -1}) {
        SCOPED_TRACE(lost);
        posts_to_lose = lost;
        register_stand_in(L"page");
        std::unique_ptr<WebViewHost> host = make_host(losing_post);
        ASSERT_TRUE(host);
        std::vector<int> ran;
        host->dispatch([&ran] { ran.push_back(0); });  // its post, when the window comes, is lost
        const Result<void> created = host->create_window(WindowRecord{}, "/* bridge */", nullptr);
        ASSERT_TRUE(created) << created.error();
        std::thread([&] {
            for (int i = 1; i <= 50; ++i) host->dispatch([&ran, i] { ran.push_back(i); });
            host->dispatch([&host] { host->close(); });
        }).join();
        EXPECT_TRUE(run_until_closed(*host));
        posts_to_lose = 0;
        ASSERT_EQ(ran.size(), 51u);
        for (int i = 0; i <= 50; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
        EXPECT_EQ(installer_windows_of_this_thread(), 0);
    }
}

}  // namespace
}  // namespace orlune::host::win32
