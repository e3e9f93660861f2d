#include "runtime_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/registry_values.h"
#include "support/temp_folder.h"
#include "test_runtime.h"
#include "utf16.h"

namespace orlune::host::win32 {
namespace {

using platform::testing::set_user_string;
using platform::testing::TempFolder;
using testing::RuntimeLibraryFile;
using testing::TestKey;

// A runtime folder for discovery: the library a file of its name.
std::wstring make_runtime_folder(const std::filesystem::path& parent, const std::wstring& name,
                                 bool with_library = true) {
    return testing::make_runtime_folder(
               parent, name, with_library ? RuntimeLibraryFile::Stub : RuntimeLibraryFile::None)
        .wstring();
}
using platform::win32::to_utf8;

constexpr wchar_t kLibraryBelowFolder[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// ---- installed runtimes ----------------------------------------------------

struct Registration {
    std::optional<std::wstring> version;  // "pv"
    // "EBWebView": "<A>", "<B>" and "<C>" name made folders, "<removed>" one
    // that does not exist; "%RUNTIMES%" is left for the registry to expand.
    std::optional<std::wstring> folder;
    DWORD type = REG_SZ;
};

struct DiscoveryCase {
    const char* name;
    Registration stable_machine, stable_user, beta_machine;
    LoaderSettings settings;
    const wchar_t* found;      // "A", "B", "C", or nullptr for a failure
    const char* found_source;  // where it was found
    const char* error;         // the failure's text, or a part of it after "not installed"
};

LoaderSettings least_stable_first() {
    LoaderSettings settings;
    settings.least_stable_first = true;
    return settings;
}

LoaderSettings only(std::vector<ReleaseChannel> channels) {
    LoaderSettings settings;
    settings.channels = std::move(channels);
    return settings;
}

TEST(RuntimeDiscovery, FindsTheFirstRegisteredFolderThatHoldsTheLibrary) {
    const std::wstring a_version = L"131.0.2903.146", b_version = L"120.0.2210.91";
    const DiscoveryCase cases[] = {
        {"nothing registered", {}, {}, {}, {}, nullptr, nullptr, ""},
        {"per user only", {}, {b_version, L"<B>"}, {}, {}, L"B", "per-user", nullptr},
        {"both: per machine first",
         {a_version, L"<A>"},
         {b_version, L"<B>"},
         {},
         {},
         L"A",
         "per-machine",
         nullptr},
        {"no version value", {std::nullopt, L"<A>"}, {}, {}, {}, L"A", "per-machine", nullptr},
        {"a removed runtime's version with a valid folder",
         {L"0.0.0.0", L"<A>"},
         {},
         {},
         {},
         L"A",
         "per-machine",
         nullptr},
        {"a version kept for a removed folder is passed over",
         {a_version, L"<removed>"},
         {b_version, L"<B>"},
         {},
         {},
         L"B",
         "per-user",
         nullptr},
        {"the only registration's folder was removed",
         {},
         {b_version, L"<removed>"},
         {},
         {},
         nullptr,
         nullptr,
         " (the per-user WebView2 runtime 120.0.2210.91 has no "},
        {"a folder stored as expandable text",
         {},
         {b_version, L"%RUNTIMES%\\B-120.0.2210.91", REG_EXPAND_SZ},
         {},
         {},
         L"B",
         "per-user",
         nullptr},
        {"a trailing separator", {a_version, L"<A>\\"}, {}, {}, {}, L"A", "per-machine", nullptr},
        {"a version without a folder",
         {a_version, std::nullopt},
         {},
         {},
         {},
         nullptr,
         nullptr,
         " (the per-machine WebView2 runtime 131.0.2903.146 names no folder)"},
        {"a preview channel when no runtime is installed",
         {},
         {},
         {L"122.0.2365.8", L"<C>"},
         {},
         L"C",
         "per-machine Beta",
         nullptr},
        {"the runtime before a preview channel",
         {},
         {b_version, L"<B>"},
         {L"122.0.2365.8", L"<C>"},
         {},
         L"B",
         "per-user",
         nullptr},
        {"least stable first",
         {},
         {b_version, L"<B>"},
         {L"122.0.2365.8", L"<C>"},
         least_stable_first(),
         L"C",
         "per-machine Beta",
         nullptr},
        {"only the Beta channel",
         {a_version, L"<A>"},
         {},
         {L"122.0.2365.8", L"<C>"},
         only({ReleaseChannel::Beta}),
         L"C",
         "per-machine Beta",
         nullptr},
        {"only the runtime, and only a preview is installed",
         {},
         {},
         {L"122.0.2365.8", L"<C>"},
         only({ReleaseChannel::Stable}),
         nullptr,
         nullptr,
         ""},
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        TestKey registry(L"runtime-discovery");
        const std::map<std::wstring, std::wstring> folders = {
            {L"A", make_runtime_folder(temp.path(), L"A-131.0.2903.146")},
            {L"B", make_runtime_folder(temp.path(), L"B-120.0.2210.91")},
            {L"C", make_runtime_folder(temp.path(), L"C-122.0.2365.8")},
            {L"removed", (temp.path() / L"gone-1.2.3.4").wstring()},
        };
        SetEnvironmentVariableW(L"RUNTIMES", temp.path().c_str());
        auto resolve = [&](std::wstring folder) {
            for (const auto& [tag, path] : folders) {
                const std::wstring marker = L"<" + tag + L">";
                if (folder.rfind(marker, 0) == 0) folder.replace(0, marker.size(), path);
            }
            return folder;
        };
        const std::vector<std::pair<const wchar_t*, const Registration*>> written = {
            {L"stable-machine", &c.stable_machine},
            {L"stable-user", &c.stable_user},
            {L"beta-machine", &c.beta_machine}};
        for (const auto& [place, registration] : written) {
            if (registration->version) registry.set(place, L"pv", *registration->version);
            if (registration->folder)
                registry.set(place, L"EBWebView", resolve(*registration->folder),
                             registration->type);
        }
        const std::vector<ChannelRegistrations> channels = {
            {ReleaseChannel::Stable,
             {{HKEY_CURRENT_USER, registry.path(L"stable-machine"), 0, L"per-machine"},
              {HKEY_CURRENT_USER, registry.path(L"stable-user"), 0, L"per-user"}}},
            {ReleaseChannel::Beta,
             {{HKEY_CURRENT_USER, registry.path(L"beta-machine"), 0, L"per-machine Beta"}}},
        };

        const Result<InstalledRuntime> found = find_runtime(channels, c.settings, L"");
        SetEnvironmentVariableW(L"RUNTIMES", nullptr);
        if (c.found) {
            ASSERT_TRUE(found) << found.error();
            const std::wstring folder = folders.at(c.found);
            EXPECT_EQ(found->kind, RuntimeKind::Installed);
            EXPECT_EQ(found->folder, folder);
            EXPECT_EQ(found->library, folder + kLibraryBelowFolder);
            EXPECT_EQ(found->version, version_from_folder(folder)) << "the folder names it";
            EXPECT_FALSE(found->version.empty());
            EXPECT_EQ(to_utf8(found->source), c.found_source);
        } else {
            ASSERT_FALSE(found);
            const std::string expected = std::string("the WebView2 runtime is not installed") +
                                         (*c.error == '\0' ? "" : c.error);
            if (*c.error == '\0' || c.error[std::string(c.error).size() - 1] == ')')
                EXPECT_EQ(found.error(), expected);
            else
                EXPECT_EQ(found.error().rfind(expected, 0), 0u) << found.error();
        }
    }
}

// ---- a fixed runtime folder ------------------------------------------------

TEST(RuntimeDiscovery, AFixedRuntimeFolderIsTheOnlyPlaceLookedAt) {
    constexpr wchar_t kFixed[] = L"Microsoft.WebView2.FixedVersionRuntime.120.0.2210.91.x64";
    struct Case {
        const char* name;
        // "<temp>" stands for the test's folder (also the current one),
        // "<drive>" for its drive ("C:"), "<rooted>" for it without its drive.
        std::wstring folder;
        const char* error;   // nullptr: found
        std::wstring found;  // the runtime's folder, full
    };
    const std::wstring fixed = kFixed;
    const Case cases[] = {
        {"an absolute folder", L"<temp>\\" + fixed, nullptr, L"<temp>\\" + fixed},
        {"a folder relative to the executable's", L"runtime\\" + fixed, nullptr,
         L"<temp>\\base\\runtime\\" + fixed},
        {"a folder relative to the current drive", L"<rooted>\\" + fixed, nullptr,
         L"<temp>\\" + fixed},
        {"a folder relative to the drive's current folder", L"<drive>" + fixed, nullptr,
         L"<temp>\\" + fixed},
        {"a folder with dots and forward slashes", L"<temp>/base/../" + fixed + L"/.", nullptr,
         L"<temp>\\" + fixed},
        {"a device path", L"\\\\.\\<temp>\\" + fixed, " is not a full path", L""},
        {"a folder without the library (no fall-back to the installed runtime)",
         L"<temp>\\empty-120.0.2210.91", " has no ", L""},
        {"a Microsoft Edge browser's folder", L"<temp>\\Edge\\Application\\120.0.2210.91",
         "is a Microsoft Edge browser's", L""},
        {"a Microsoft Edge browser's folder named through another",
         L"<temp>\\Edge\\Other\\..\\Application\\120.0.2210.91", "is a Microsoft Edge browser's",
         L""},
    };
    TempFolder temp;
    const std::wstring here = temp.path().wstring();
    const auto expand = [&](std::wstring text) {
        const std::pair<std::wstring, std::wstring> marks[] = {
            {L"<temp>", here}, {L"<drive>", here.substr(0, 2)}, {L"<rooted>", here.substr(2)}};
        for (const auto& [mark, value] : marks)
            if (const size_t at = text.find(mark); at != std::wstring::npos)
                text.replace(at, mark.size(), value);
        return text;
    };
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(here.c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestKey registry(L"runtime-fixed");
        const std::wstring base = here + L"\\base";
        make_runtime_folder(temp.path(), kFixed);
        make_runtime_folder(base + L"\\runtime", kFixed);
        make_runtime_folder(temp.path(), L"empty-120.0.2210.91", /*with_library=*/false);
        make_runtime_folder(temp.path() / L"Edge" / L"Application", L"120.0.2210.91");
        std::filesystem::create_directories(temp.path() / L"Edge" / L"Other");
        // An installed runtime too, which the override must win over.
        const std::wstring installed = make_runtime_folder(temp.path(), L"131.0.2903.146");
        registry.set(L"user", L"EBWebView", installed);
        const std::vector<ChannelRegistrations> channels = {
            {ReleaseChannel::Stable,
             {{HKEY_CURRENT_USER, registry.path(L"user"), 0, L"per-user"}}}};

        LoaderSettings settings;
        settings.browser_executable_folder = expand(c.folder);
        settings.browser_executable_folder_source = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

        const Result<InstalledRuntime> found = find_runtime(channels, settings, base);
        if (!c.error) {
            ASSERT_TRUE(found) << found.error();
            EXPECT_EQ(found->kind, RuntimeKind::Fixed);
            EXPECT_EQ(found->version, L"120.0.2210.91");
            EXPECT_EQ(found->folder, expand(c.found)) << "the folder is made full";
            EXPECT_EQ(found->library, expand(c.found) + kLibraryBelowFolder);
            EXPECT_TRUE(file_exists(found->library)) << to_utf8(found->library);
            EXPECT_EQ(found->source, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().rfind("the WebView2 runtime is not installed (the folder ", 0),
                      0u)
                << found.error();
            EXPECT_NE(found.error().find("named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"),
                      std::string::npos)
                << found.error();
            EXPECT_NE(found.error().find(c.error), std::string::npos) << found.error();
        }
    }
    SetCurrentDirectoryW(before);
}

// ---- the settings: environment first, then policies ------------------------

TEST(LoaderSettings, TheEnvironmentComesFirstThenMachineThenUserPoliciesByMostSpecificId) {
    struct Case {
        const char* name;
        std::map<std::wstring, std::wstring> environment;
        // policy values: "machine|user" \ setting \ app id = value
        std::vector<std::tuple<const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*>>
            policies;
        std::optional<std::wstring> folder;
        const wchar_t* folder_source;
        bool least_stable_first;
        std::vector<ReleaseChannel> channels;
    };
    using enum ReleaseChannel;
    const std::vector<ReleaseChannel> all = {Stable, Beta, Dev, Canary};
    const Case cases[] = {
        {"nothing set", {}, {}, std::nullopt, L"", false, all},
        {"the environment",
         {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\fixed"}},
         {},
         L"C:\\fixed",
         L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
         false,
         all},
        {"a policy for every application",
         {},
         {{L"user", L"BrowserExecutableFolder", L"*", L"C:\\policy"}},
         L"C:\\policy",
         L"the BrowserExecutableFolder policy",
         false,
         all},
        {"the environment before a policy",
         {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\fixed"}},
         {{L"machine", L"BrowserExecutableFolder", L"*", L"C:\\policy"}},
         L"C:\\fixed",
         L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
         false,
         all},
        {"an empty variable leaves it to the policy",
         {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L""}},
         {{L"user", L"BrowserExecutableFolder", L"*", L"C:\\policy"}},
         L"C:\\policy",
         L"the BrowserExecutableFolder policy",
         false,
         all},
        {"the machine's policy before the user's",
         {},
         {{L"user", L"BrowserExecutableFolder", L"orlune-setup.exe", L"C:\\user"},
          {L"machine", L"BrowserExecutableFolder", L"*", L"C:\\machine"}},
         L"C:\\machine",
         L"the BrowserExecutableFolder policy",
         false,
         all},
        {"the executable's name before \"*\", the model id before both",
         {},
         {{L"user", L"BrowserExecutableFolder", L"*", L"C:\\every"},
          {L"user", L"BrowserExecutableFolder", L"orlune-setup.exe", L"C:\\by-name"},
          {L"user", L"ReleaseChannels", L"*", L"1"},
          {L"user", L"ReleaseChannels", L"Example.Model.Id", L"3"}},
         L"C:\\by-name",
         L"the BrowserExecutableFolder policy",
         false,
         {Canary}},
        {"the channel search kind",
         {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1"}},
         {},
         std::nullopt,
         L"",
         true,
         all},
        {"the older release channel preference",
         {},
         {{L"machine", L"ReleaseChannelPreference", L"*", L"1"}},
         std::nullopt,
         L"",
         true,
         all},
        {"the search kind before the older preference",
         {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"0"}, {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
         {},
         std::nullopt,
         L"",
         false,
         all},
        {"release channels by number",
         {{L"WEBVIEW2_RELEASE_CHANNELS", L"2, 0"}},
         {},
         std::nullopt,
         L"",
         false,
         {Dev, Stable}},
        {"an entry that is no channel counts as the runtime",
         {{L"WEBVIEW2_RELEASE_CHANNELS", L"beta,3"}},
         {},
         std::nullopt,
         L"",
         false,
         {Stable, Canary}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestKey registry(L"loader-settings");
        for (const auto& [root, setting, id, value] : c.policies)
            registry.set(std::wstring(root) + L"\\" + setting, id, value);
        SettingSources sources;
        sources.environment = [&](const wchar_t* name) -> std::optional<std::wstring> {
            const auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        };
        sources.policies = {{HKEY_CURRENT_USER, registry.path(L"machine")},
                            {HKEY_CURRENT_USER, registry.path(L"user")}};
        sources.app_ids = {L"Example.Model.Id", L"orlune-setup.exe", L"*"};

        const LoaderSettings settings = read_loader_settings(sources);
        EXPECT_EQ(settings.browser_executable_folder, c.folder);
        EXPECT_EQ(settings.browser_executable_folder_source, c.folder_source);
        EXPECT_EQ(settings.least_stable_first, c.least_stable_first);
        EXPECT_EQ(settings.channels, c.channels);
    }
}

TEST(RuntimeDiscovery, TheProductLooksWhereEdgeUpdateAndThePoliciesKeepThem) {
    const std::vector<ChannelRegistrations> channels = runtime_channels();
    const std::pair<ReleaseChannel, const wchar_t*> expected[] = {
        {ReleaseChannel::Stable, L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
        {ReleaseChannel::Beta, L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
        {ReleaseChannel::Dev, L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
        {ReleaseChannel::Canary, L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
    };
    ASSERT_EQ(channels.size(), std::size(expected));
    for (size_t i = 0; i < channels.size(); ++i) {
        EXPECT_EQ(channels[i].channel, expected[i].first);
        ASSERT_EQ(channels[i].places.size(), 2u);
        EXPECT_EQ(channels[i].places[0].root, HKEY_LOCAL_MACHINE);
        EXPECT_EQ(channels[i].places[0].view, static_cast<REGSAM>(KEY_WOW64_32KEY));
        EXPECT_EQ(channels[i].places[1].root, HKEY_CURRENT_USER);
        for (const RuntimeRegistration& place : channels[i].places)
            EXPECT_EQ(place.key, std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") +
                                     expected[i].second);
    }

    const SettingSources sources = process_setting_sources();
    ASSERT_EQ(sources.policies.size(), 2u);
    EXPECT_EQ(sources.policies[0].root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(sources.policies[1].root, HKEY_CURRENT_USER);
    for (const PolicyRoot& policy : sources.policies)
        EXPECT_EQ(policy.key, L"Software\\Policies\\Microsoft\\Edge\\WebView2");
    ASSERT_GE(sources.app_ids.size(), 2u);
    EXPECT_EQ(sources.app_ids.back(), L"*");
    EXPECT_EQ(sources.app_ids[sources.app_ids.size() - 2], L"webview2_runtime_tests.exe");
}

TEST(RuntimeDiscovery, TheVersionComesFromTheFolderName) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146",
         L"131.0.2903.146"},
        {L"C:\\runtime\\131.0.2903.146\\", L"131.0.2903.146"},
        {L"D:\\Microsoft.WebView2.FixedVersionRuntime.120.0.2210.91.x64", L"120.0.2210.91"},
        {L"C:\\WebView2\\runtime", L""},
        {L"C:\\x64", L""},
    };
    for (const auto& [folder, version] : cases)
        EXPECT_EQ(version_from_folder(folder), version) << to_utf8(folder);
}

}  // namespace
}  // namespace orlune::host::win32
