// Windows' own libraries come from the system folder and nowhere else, also
// through the delay-load helper.

#include "system_libraries.h"

#include <delayimp.h>
#include <gtest/gtest.h>

#include <string>

#include "sized_text.h"

namespace orlune::platform::win32 {
namespace {

std::wstring folder_of(HMODULE module) {
    wchar_t path[4 * MAX_PATH] = {};
    const DWORD got = ::GetModuleFileNameW(module, path, 4 * MAX_PATH);
    const std::wstring file(path, got);
    return file.substr(0, file.find_last_of(L'\\'));
}

// A call that finds the buffer too small sets no error: the text is asked for
// again with the size it needs, and an error the thread held before is never
// taken for the call's.
TEST(SizedText, ABufferTooSmallIsMadeLargerNotReportedAsAFailure) {
    const Result<std::wstring> folder = system_folder();
    ASSERT_TRUE(folder) << folder.error();
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    const std::optional<std::wstring> again = read_sized_text(
        [](wchar_t* buffer, DWORD size) { return ::GetSystemDirectoryW(buffer, size); }, 3);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *folder);

    int calls = 0;
    const std::optional<std::wstring> failed = read_sized_text([&calls](wchar_t*, DWORD) -> DWORD {
        ++calls;
        ::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    });
    EXPECT_FALSE(failed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(DelayLoadHook, LoadsTheSystemFoldersCopy) {
    DelayLoadInfo info{};
    info.cb = sizeof info;
    info.szDll = "dwmapi.dll";
    const HMODULE module =
        reinterpret_cast<HMODULE>(__pfnDliNotifyHook2(dliNotePreLoadLibrary, &info));
    ASSERT_NE(module, nullptr);
    const Result<std::wstring> system = system_folder();
    ASSERT_TRUE(system) << system.error();
    EXPECT_EQ(_wcsicmp(folder_of(module).c_str(), system->c_str()), 0);
}

// Null would tell the helper to load the name itself, with the default
// search: a library the system folder lacks goes to the helper's failure
// hook instead (and to its exception when that supplies nothing).
TEST(DelayLoadHook, ALibraryTheSystemFolderLacksFailsThroughTheFailureHook) {
    static unsigned seen_notification = 0;
    static PDelayLoadInfo seen_info = nullptr;
    static DWORD seen_error = 0;
    const PfnDliHook before = __pfnDliFailureHook2;
    __pfnDliFailureHook2 = [](unsigned notification, PDelayLoadInfo info) -> FARPROC {
        seen_notification = notification;
        seen_info = info;
        seen_error = info->dwLastError;
        return reinterpret_cast<FARPROC>(::GetModuleHandleW(nullptr));
    };
    DelayLoadInfo info{};
    info.cb = sizeof info;
    info.szDll = "orlune-no-such-library.dll";
    const FARPROC got = __pfnDliNotifyHook2(dliNotePreLoadLibrary, &info);
    __pfnDliFailureHook2 = before;

    EXPECT_EQ(got, reinterpret_cast<FARPROC>(::GetModuleHandleW(nullptr)))
        << "the failure hook's answer, never null";
    EXPECT_EQ(seen_notification, static_cast<unsigned>(dliFailLoadLib));
    EXPECT_EQ(seen_info, &info);
    EXPECT_EQ(seen_error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
}  // namespace orlune::platform::win32
