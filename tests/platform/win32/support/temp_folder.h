#pragma once
// A fresh folder under the user's temporary folder, removed with everything
// in it when the test ends. Paths are handed out as UTF-8, as portable code
// uses them.

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "utf16.h"

namespace orlune::platform::testing {

class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        // Process ids are reused quickly (under Wine especially): the clock
        // keeps a folder left by an earlier, killed run from being reused.
        static int counter = 0;
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        path_ = std::filesystem::path(base) /
                (L"orlune-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(now.QuadPart) + L"-" + std::to_wstring(++counter));
        std::filesystem::create_directories(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        // Read-only files left by a test must not keep the folder alive.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    // `name` (UTF-8, may hold '\') inside the folder, as UTF-8.
    std::string file(std::string_view name) const {
        return win32::to_utf8(path_.wstring()) + "\\" + std::string(name);
    }
    std::wstring wide(std::string_view name) const { return win32::to_utf16(file(name)); }

private:
    std::filesystem::path path_;
};

}  // namespace orlune::platform::testing
