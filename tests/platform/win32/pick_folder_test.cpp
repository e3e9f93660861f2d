#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "orlune/platform/shell.h"
#include "support/temp_folder.h"
#include "utf16.h"

namespace orlune::platform {
namespace {

// Plays the user at the folder chooser from a second thread: waits for this
// process's dialog window, then types a folder and confirms, or cancels
// when there is no folder to type.
class DialogUser {
public:
    explicit DialogUser(std::wstring folder)
        : folder_(std::move(folder)), thread_([this] { run(); }) {}
    ~DialogUser() { thread_.join(); }
    bool saw_dialog() const { return saw_dialog_; }

private:
    static HWND find_dialog() {
        HWND found = nullptr;
        for (int i = 0; i < 400 && !found; ++i) {
            ::Sleep(50);
            ::EnumWindows(
                [](HWND window, LPARAM out) -> BOOL {
                    DWORD process = 0;
                    ::GetWindowThreadProcessId(window, &process);
                    wchar_t name[16];
                    ::GetClassNameW(window, name, 16);
                    if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) &&
                        std::wstring_view(name) == L"#32770") {
                        *reinterpret_cast<HWND*>(out) = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&found));
        }
        return found;
    }

    static HWND find_edit(HWND dialog) {
        HWND found = nullptr;
        ::EnumChildWindows(
            dialog,
            [](HWND child, LPARAM out) -> BOOL {
                wchar_t name[16];
                ::GetClassNameW(child, name, 16);
                if (std::wstring_view(name) == L"Edit" && ::IsWindowVisible(child)) {
                    *reinterpret_cast<HWND*>(out) = child;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }

    void run() {
        const HWND dialog = find_dialog();
        if (!dialog) return;
        saw_dialog_ = true;
        if (folder_.empty()) {
            ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        if (const HWND edit = find_edit(dialog)) {
            ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder_.c_str()));
        }
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }

    std::wstring folder_;
    std::atomic<bool> saw_dialog_{false};
    std::thread thread_;
};

bool has_display() {
    return ::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0;
}

TEST(PickFolder, ConfirmedFolderIsAnsweredAndCancelAnswersNothing) {
    if (!has_display()) GTEST_SKIP() << "the folder chooser needs a display";
    testing::TempFolder temp;
    const std::string folder = temp.file("O'Neil \xC3\x98rl\xC3\xBCne \xE2\x9C\x93");
    ASSERT_TRUE(::CreateDirectoryW(win32::to_utf16(folder).c_str(), nullptr));
    const struct {
        const char* name;
        std::string typed;
        std::optional<std::string> answer;
    } cases[] = {
        {"confirmed", folder, folder},
        {"cancelled", "", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<std::string> picked;
        bool saw_dialog = false;
        {
            DialogUser user(win32::to_utf16(c.typed));
            picked = pick_folder("Choose install location");
            saw_dialog = user.saw_dialog();
        }
        EXPECT_TRUE(saw_dialog) << c.name;
        EXPECT_EQ(picked, c.answer) << c.name;
    }
}

}  // namespace
}  // namespace orlune::platform
