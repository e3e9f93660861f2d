#include "runtime_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/registry_values.h"
#include "support/temp_folder.h"

namespace orlune::host::win32 {
namespace {

using platform::testing::set_user_string;

using platform::testing::TempFolder;

constexpr wchar_t kLibraryBelowFolder[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// Two registrations (standing in for per machine and per user) under a
// private key of the current user, removed when the test ends.
class RegisteredRuntimes {
public:
    RegisteredRuntimes()
        : base_(L"Software\\OrluneTests\\runtime-discovery-" +
                std::to_wstring(GetCurrentProcessId())) {
        RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    }
    ~RegisteredRuntimes() { RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str()); }

    std::vector<RuntimeRegistration> places() const {
        return {{HKEY_CURRENT_USER, base_ + L"\\machine", 0, L"per-machine"},
                {HKEY_CURRENT_USER, base_ + L"\\user", 0, L"per-user"}};
    }

    void set(const std::wstring& place, const wchar_t* name, const std::wstring& value,
             DWORD type = REG_SZ) {
        ASSERT_TRUE(set_user_string(base_ + L"\\" + place, name, value, type));
    }

private:
    std::wstring base_;
};

// A runtime's version folder with (or without) its embedded browser library.
std::wstring make_runtime_folder(const TempFolder& temp, const std::wstring& name,
                                 bool with_library) {
    const std::filesystem::path folder = temp.path() / name;
    std::filesystem::create_directories(folder / L"EBWebView" / L"x64");
    if (with_library)
        std::ofstream(folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll") << "MZ";
    return folder.wstring();
}

struct Registration {
    std::optional<std::wstring> version;  // "pv"
    std::optional<std::wstring> folder;   // "EBWebView": "<A>" or "<B>" name a made folder
};

struct DiscoveryCase {
    const char* name;
    Registration machine;
    Registration user;
    const wchar_t* found_folder;  // "A", "B", or nullptr for a failure
    const char* error_part;       // part of the failure text
};

TEST(RuntimeDiscovery, FindsTheFirstUsableRegistrationWhoseLibraryExists) {
    const DiscoveryCase cases[] = {
        {"nothing registered", {}, {}, nullptr, "the WebView2 runtime is not installed"},
        {"per user only", {}, {L"120.0.2210.91", L"<A>"}, L"A", nullptr},
        {"per machine comes first", {L"121.0.1", L"<A>"}, {L"120.0.2", L"<B>"}, L"A", nullptr},
        {"a removed runtime's version is skipped",
         {L"0.0.0.0", L"<A>"},
         {L"120.0.2", L"<B>"},
         L"B",
         nullptr},
        {"an empty version is skipped", {L"", L"<A>"}, {L"120.0.2", L"<B>"}, L"B", nullptr},
        {"a registration without its library is skipped",
         {L"121.0.1", L"<missing>"},
         {L"120.0.2", L"<B>"},
         L"B",
         nullptr},
        {"a trailing separator in the folder", {L"121.0.1", L"<A>\\"}, {}, L"A", nullptr},
        {"the only registration lacks its library",
         {},
         {L"120.0.2", L"<missing>"},
         nullptr,
         "per-user WebView2 runtime 120.0.2 has no "},
        {"a registration that names no folder",
         {L"121.0.1", std::nullopt},
         {},
         nullptr,
         "per-machine WebView2 runtime 121.0.1 names no folder"},
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        RegisteredRuntimes registry;
        const std::wstring a = make_runtime_folder(temp, L"A", true);
        const std::wstring b = make_runtime_folder(temp, L"B", true);
        const std::wstring missing = make_runtime_folder(temp, L"missing", false);
        auto resolve = [&](std::wstring folder) {
            for (const auto& [tag, path] :
                 {std::pair{L"<A>", a}, std::pair{L"<B>", b}, std::pair{L"<missing>", missing}}) {
                if (folder.rfind(tag, 0) == 0) folder.replace(0, wcslen(tag), path);
            }
            return folder;
        };
        for (const auto& [place, registration] :
             {std::pair{L"machine", c.machine}, std::pair{L"user", c.user}}) {
            if (registration.version) registry.set(place, L"pv", *registration.version);
            if (registration.folder)
                registry.set(place, L"EBWebView", resolve(*registration.folder));
        }

        const Result<InstalledRuntime> found = find_installed_runtime(registry.places());
        if (c.found_folder) {
            ASSERT_TRUE(found) << found.error();
            const std::wstring folder = c.found_folder == std::wstring(L"A") ? a : b;
            EXPECT_EQ(found->folder, folder);
            EXPECT_EQ(found->library, folder + kLibraryBelowFolder);
        } else {
            ASSERT_FALSE(found);
            EXPECT_NE(found.error().find(c.error_part), std::string::npos) << found.error();
            EXPECT_EQ(found.error().rfind("the WebView2 runtime is not installed", 0), 0u)
                << found.error();
        }
    }
}

TEST(RuntimeDiscovery, ReadsTheVersionAndAFolderStoredAsExpandableText) {
    TempFolder temp;
    RegisteredRuntimes registry;
    const std::wstring folder = make_runtime_folder(temp, L"131.0.2903.146", true);
    registry.set(L"user", L"pv", L"131.0.2903.146");
    registry.set(L"user", L"EBWebView", folder, REG_EXPAND_SZ);
    const Result<InstalledRuntime> found = find_installed_runtime(registry.places());
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->version, L"131.0.2903.146");
    EXPECT_EQ(found->folder, folder);
}

TEST(RuntimeDiscovery, TheProductLooksUnderEdgeUpdatesClientStateOfTheRuntime) {
    const std::vector<RuntimeRegistration> places = runtime_registrations();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(places[0].view, static_cast<REGSAM>(KEY_WOW64_32KEY));
    EXPECT_EQ(places[1].root, HKEY_CURRENT_USER);
    for (const RuntimeRegistration& place : places)
        EXPECT_EQ(place.key,
                  L"Software\\Microsoft\\EdgeUpdate\\ClientState\\"
                  L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}");
}

}  // namespace
}  // namespace orlune::host::win32
