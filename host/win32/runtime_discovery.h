#pragma once
// Finds the WebView2 runtime the way the platform's own loader does:
//
//  1. A fixed runtime folder, when one is named by the environment variable
//     WEBVIEW2_BROWSER_EXECUTABLE_FOLDER or, without it, by the
//     BrowserExecutableFolder policy (per machine first, then per user). An
//     administrator or a tester set it on purpose: when it is set it is the
//     only place looked at.
//  2. Otherwise an installed runtime, release channel by channel: the
//     Evergreen runtime, then the Beta, Dev and Canary previews of Microsoft
//     Edge (least stable first when the channel search kind or release
//     channel preference says 1; only the channels of the release channels
//     setting when it is set). EdgeUpdate registers each channel per machine
//     (in the registry's 32-bit view) and per user, the machine first. A
//     registration counts when the folder in its "EBWebView" value holds the
//     embedded browser library; its "pv" value (which may outlive the
//     runtime) only names it in messages.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orlune/common/result.h"

namespace orlune::host::win32 {

// The kinds of runtime, numbered as the runtime's entry point takes them.
enum class RuntimeKind { Installed = 0, Fixed = 1 };

// The release channels, numbered as the release channels setting names them.
enum class ReleaseChannel { Stable = 0, Beta = 1, Dev = 2, Canary = 3 };

// One registry key where an installer may have registered a runtime.
struct RuntimeRegistration {
    HKEY root;
    std::wstring key;
    REGSAM view = 0;           // KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0
    std::wstring description;  // for error texts, e.g. "per-machine"
};

// A channel and its registrations, in the order they are looked at.
struct ChannelRegistrations {
    ReleaseChannel channel;
    std::vector<RuntimeRegistration> places;
};

struct InstalledRuntime {
    RuntimeKind kind = RuntimeKind::Installed;
    // The runtime's version, read from its folder's name: "131.0.2903.146"
    // (empty when the name holds none). This is the version to report.
    std::wstring version;
    std::wstring folder;   // the version folder (or the fixed runtime's folder)
    std::wstring library;  // folder\EBWebView\x64\EmbeddedBrowserWebView.dll
    std::wstring source;   // where it was found, e.g. "per-user" or the override's name
};

// The loader settings an administrator or tester may set.
struct LoaderSettings {
    std::optional<std::wstring> browser_executable_folder;  // a fixed runtime
    std::wstring browser_executable_folder_source;          // where it was set, for messages
    bool least_stable_first = false;
    std::vector<ReleaseChannel> channels = {ReleaseChannel::Stable, ReleaseChannel::Beta,
                                            ReleaseChannel::Dev, ReleaseChannel::Canary};
};

// A policy key: <root>\<key>\<setting> holds one value per application.
struct PolicyRoot {
    HKEY root;
    std::wstring key;
};

// Where the loader settings are read: the process environment first, then
// the policies, each under the first of the application's ids that has a
// value (its application user model id, its executable's name, then "*").
struct SettingSources {
    std::function<std::optional<std::wstring>(const wchar_t* name)> environment;
    std::vector<PolicyRoot> policies;
    std::vector<std::wstring> app_ids;
};

// The product's sources: this process's environment, the WebView2 policies
// per machine then per user, and this process's application ids.
SettingSources process_setting_sources();

LoaderSettings read_loader_settings(const SettingSources& sources);

// Everything the search needs; the defaults are the product's.
struct RuntimeSearch {
    std::vector<ChannelRegistrations> channels;
    SettingSources sources;
    std::wstring base_folder;  // a relative fixed runtime folder is below it
};

// The product's search: EdgeUpdate's registrations of every channel, the
// process's settings, relative folders below the executable's folder.
RuntimeSearch product_runtime_search();

// The key below a root under which EdgeUpdate registers a channel.
std::wstring client_state_key(ReleaseChannel channel);

// EdgeUpdate's registrations, most stable channel first.
std::vector<ChannelRegistrations> runtime_channels();

using FileCheck = std::function<bool(const std::wstring& path)>;

// True when the path names an existing file (not a folder).
bool file_exists(const std::wstring& path);

// The first runtime found as described at the top. Fails with a text that
// begins "the WebView2 runtime is not installed" when nothing was found, and
// says what was looked at and what was missing.
Result<InstalledRuntime> find_runtime(const std::vector<ChannelRegistrations>& channels,
                                      const LoaderSettings& settings,
                                      const std::wstring& base_folder,
                                      const FileCheck& exists = file_exists);
Result<InstalledRuntime> find_runtime(const RuntimeSearch& search);

// The version in a runtime folder's name: its last component when that is a
// dotted version ("…\131.0.2903.146"), or the dotted version inside it
// ("Microsoft.WebView2.FixedVersionRuntime.120.0.2210.91.x64"); empty otherwise.
std::wstring version_from_folder(const std::wstring& folder);

}  // namespace orlune::host::win32
