#include "orlune/platform/known_folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "orlune/platform/files.h"
#include "utf16.h"

namespace orlune::platform {
namespace {

std::string environment(const wchar_t* name) {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? win32::to_utf8(std::wstring_view(buffer, n)) : std::string();
}

bool same_path(std::string a, std::string b) {
    return ::CompareStringOrdinal(win32::to_utf16(a).c_str(), -1, win32::to_utf16(b).c_str(), -1,
                                  TRUE) == CSTR_EQUAL;
}

// The four folders resolve to the current user's folders, which the system
// also publishes as environment variables.
TEST(KnownFolder, ResolvesTheCurrentUsersFolders) {
    const struct {
        KnownFolder folder;
        std::string expected;
    } cases[] = {
        {KnownFolder::LocalAppData, environment(L"LOCALAPPDATA")},
        {KnownFolder::LocalState, environment(L"LOCALAPPDATA")},
        {KnownFolder::RoamingAppData, environment(L"APPDATA")},
        {KnownFolder::Desktop, environment(L"USERPROFILE") + "\\Desktop"},
    };
    for (const auto& c : cases) {
        const auto path = known_folder(c.folder);
        ASSERT_TRUE(path.has_value()) << c.expected;
        EXPECT_TRUE(same_path(*path, c.expected)) << *path << " vs " << c.expected;
        EXPECT_TRUE(path_exists(*path)) << *path;
    }
}

}  // namespace
}  // namespace orlune::platform
