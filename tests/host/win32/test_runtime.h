#pragma once
// What the WebView2 host's tests set up on disk and in the registry: runtime
// folders, and private keys of the current user for registrations and
// policies.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/registry_values.h"

namespace orlune::host::win32::testing {

// A private key of the current user, Software\OrluneTests\NAME-PID, removed
// when the test ends, under which the test writes registrations and policies.
class TestKey {
public:
    explicit TestKey(const std::wstring& name)
        : base_(L"Software\\OrluneTests\\" + name + L"-" + std::to_wstring(GetCurrentProcessId())) {
        RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    }
    ~TestKey() { RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str()); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    const std::wstring& path() const { return base_; }
    std::wstring path(const std::wstring& below) const { return base_ + L"\\" + below; }
    void set(const std::wstring& below, const wchar_t* name, const std::wstring& value,
             DWORD type = REG_SZ) const {
        ASSERT_TRUE(platform::testing::set_user_string(path(below), name, value, type));
    }

private:
    std::wstring base_;
};

// What a runtime folder made by a test holds as the runtime's library.
enum class RuntimeLibraryFile {
    None,     // nothing: a registration of a removed runtime
    Stub,     // a file of the name only, for discovery
    StandIn,  // a copy of the stand-in runtime built by the tests
};

// `parent`\`name` with EBWebView\x64 below it holding the library; the
// stand-in is copied from `stand_in`.
inline std::filesystem::path make_runtime_folder(const std::filesystem::path& parent,
                                                 const std::wstring& name,
                                                 RuntimeLibraryFile library,
                                                 const std::filesystem::path& stand_in = {}) {
    const std::filesystem::path folder = parent / name;
    const std::filesystem::path x64 = folder / L"EBWebView" / L"x64";
    std::filesystem::create_directories(x64);
    const std::filesystem::path file = x64 / L"EmbeddedBrowserWebView.dll";
    if (library == RuntimeLibraryFile::Stub) std::ofstream(file) << "MZ";
    if (library == RuntimeLibraryFile::StandIn)
        std::filesystem::copy_file(stand_in, file,
                                   std::filesystem::copy_options::overwrite_existing);
    return folder;
}

}  // namespace orlune::host::win32::testing
