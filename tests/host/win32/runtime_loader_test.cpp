#include "runtime_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace orlune::host::win32 {
namespace {

using platform::testing::TempFolder;

std::wstring system_library(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + name;
}

TEST(RuntimeLoader, FailsWithWhatWasWrongWithTheLibrary) {
    TempFolder temp;
    struct Case {
        const char* name;
        std::wstring library;
        const char* error_part;
    };
    const Case cases[] = {
        {"no file", (temp.path() / L"EmbeddedBrowserWebView.dll").wstring(),
         "cannot load the WebView2 runtime "},
        {"a library without the entry point", system_library(L"version.dll"),
         "has no CreateWebViewEnvironmentWithOptionsInternal"},
        // A name alone is refused by the search flags and never searched for.
        {"a library named without a folder", L"version.dll",
         "cannot load the WebView2 runtime version.dll: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledRuntime runtime;
        runtime.library = c.library;
        const Result<RuntimeLibrary> loaded = load_runtime(runtime);
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.error().find(c.error_part), std::string::npos) << loaded.error();
    }
}

TEST(HresultText, NamesTheSystemsMessageForWindowsErrorsAndTheCodeOtherwise) {
    EXPECT_EQ(hresult_text("cannot start", E_FAIL), "cannot start (0x80004005)");
    const std::string denied = hresult_text("cannot start", E_ACCESSDENIED);
    EXPECT_EQ(denied.rfind("cannot start: ", 0), 0u) << denied;
    EXPECT_NE(denied.find("(os error 5)"), std::string::npos) << denied;
}

}  // namespace
}  // namespace orlune::host::win32
