#include "runtime_discovery.h"

#include <shobjidl.h>

#include <algorithm>
#include <cwctype>

#include "long_paths.h"
#include "orlune/platform/environment.h"
#include "owners.h"
#include "utf16.h"

namespace orlune::host::win32 {
namespace {

using platform::win32::CoTaskString;
using platform::win32::to_utf16;
using platform::win32::to_utf8;
using platform::win32::UniqueKey;

// EdgeUpdate's product ids: the Evergreen WebView2 runtime and the preview
// channels of Microsoft Edge, each of which carries the runtime's library too.
struct ChannelIdentity {
    ReleaseChannel channel;
    const wchar_t* product_id;
    const wchar_t* name;  // in descriptions; empty for the Evergreen runtime
};
constexpr ChannelIdentity kChannels[] = {
    {ReleaseChannel::Stable, L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L""},
    {ReleaseChannel::Beta, L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", L"Beta"},
    {ReleaseChannel::Dev, L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L"Dev"},
    {ReleaseChannel::Canary, L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", L"Canary"},
};

constexpr wchar_t kVersionValue[] = L"pv";
constexpr wchar_t kFolderValue[] = L"EBWebView";
constexpr wchar_t kLibraryBelowFolder[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2";
// A Microsoft Edge browser's own folder cannot serve as a fixed runtime.
constexpr wchar_t kBrowserFolderPart[] = L"\\edge\\application\\";

// Each setting: its environment variable and its policy.
struct Setting {
    const wchar_t* variable;
    const wchar_t* policy;
};
constexpr Setting kBrowserExecutableFolder{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                                           L"BrowserExecutableFolder"};
constexpr Setting kChannelSearchKind{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind"};
constexpr Setting kReleaseChannelPreference{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
                                            L"ReleaseChannelPreference"};
constexpr Setting kReleaseChannels{L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels"};

constexpr char kNotInstalledText[] = "the WebView2 runtime is not installed";

// A string value, without the terminating null the registry may or may not
// have stored, with %VARIABLES% expanded when it is stored as REG_EXPAND_SZ;
// nothing when the key or the value is missing or not text.
std::optional<std::wstring> read_string(HKEY root, const std::wstring& key, REGSAM view,
                                        const wchar_t* name) {
    UniqueKey opened;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, opened.put()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(opened.get(), name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(opened.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    if (type != REG_EXPAND_SZ) return text;

    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0) return text;
    std::wstring expanded(needed, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
    if (written == 0 || written > needed) return text;
    expanded.resize(written - 1);  // without its terminating null
    return expanded;
}

std::wstring trimmed(const std::wstring& text) {
    const auto first = std::find_if_not(text.begin(), text.end(), iswspace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), iswspace).base();
    return first < last ? std::wstring(first, last) : std::wstring();
}

std::wstring without_trailing_separators(std::wstring folder) {
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

std::wstring lowercase_with_backslashes(std::wstring text) {
    for (wchar_t& c : text) c = c == L'/' ? L'\\' : static_cast<wchar_t>(towlower(c));
    return text;
}

// EdgeUpdate writes "0.0.0.0" (or nothing) when a runtime was removed.
bool usable_version(const std::optional<std::wstring>& version) {
    return version && !version->empty() && *version != L"0.0.0.0";
}

// The setting's value: the environment's when set and not empty, else the
// first policy value found, machine before user, most specific id first.
std::optional<std::wstring> read_setting(const SettingSources& sources, const Setting& setting,
                                         std::wstring* source = nullptr) {
    if (sources.environment) {
        if (std::optional<std::wstring> value = sources.environment(setting.variable);
            value && !trimmed(*value).empty()) {
            if (source) *source = setting.variable;
            return trimmed(*value);
        }
    }
    for (const PolicyRoot& policy : sources.policies) {
        const std::wstring key = policy.key + L"\\" + setting.policy;
        for (const std::wstring& id : sources.app_ids) {
            std::optional<std::wstring> value = read_string(policy.root, key, 0, id.c_str());
            if (!value || trimmed(*value).empty()) continue;
            if (source) *source = std::wstring(L"the ") + setting.policy + L" policy";
            return trimmed(*value);
        }
    }
    return std::nullopt;
}

// "0,2": the channels by number; an entry that is not one counts as the
// Evergreen runtime.
std::vector<ReleaseChannel> parse_channels(const std::wstring& text) {
    std::vector<ReleaseChannel> channels;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L',', start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring entry = trimmed(text.substr(start, end - start));
        ReleaseChannel channel = ReleaseChannel::Stable;
        if (entry.size() == 1 && entry[0] >= L'0' && entry[0] <= L'3')
            channel = static_cast<ReleaseChannel>(entry[0] - L'0');
        if (std::find(channels.begin(), channels.end(), channel) == channels.end())
            channels.push_back(channel);
        start = end + 1;
    }
    return channels;
}

std::wstring executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0) return std::wstring();
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring last_component(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

std::wstring parent_folder(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

std::string version_for_text(const std::optional<std::wstring>& registered,
                             const std::wstring& folder) {
    if (usable_version(registered)) return " " + to_utf8(*registered);
    const std::wstring from_folder = version_from_folder(folder);
    return from_folder.empty() ? std::string() : " " + to_utf8(from_folder);
}

// "x\\y": neither rooted ("\\x") nor on a drive ("C:x", "C:\\x"), which
// PathIsRelativeW does not tell apart.
bool is_relative_to_nothing(const std::wstring& folder) {
    const bool rooted = !folder.empty() && (folder[0] == L'\\' || folder[0] == L'/');
    const bool on_drive = folder.size() >= 2 && folder[1] == L':';
    return !rooted && !on_drive;
}

// The runtime of `folder` as found at `source`; the library's presence is
// left to the caller.
InstalledRuntime runtime_in(const std::wstring& folder, const std::wstring& source,
                            RuntimeKind kind = RuntimeKind::Installed) {
    InstalledRuntime runtime;
    runtime.kind = kind;
    runtime.folder = folder;
    runtime.library = folder + kLibraryBelowFolder;
    runtime.version = version_from_folder(folder);
    runtime.source = source;
    return runtime;
}

// The folder named by the setting, full and normal: a relative one is the
// executable's folder's; one relative to the current drive ("\\x") or to a
// drive's current folder ("C:x") is made full the way the system would
// resolve it now, so that the runtime's library is loaded by a full path.
Result<InstalledRuntime> fixed_runtime(const LoaderSettings& settings,
                                       const std::wstring& base_folder, const FileCheck& exists) {
    std::wstring named = without_trailing_separators(*settings.browser_executable_folder);
    if (is_relative_to_nothing(named) && !base_folder.empty())
        named = without_trailing_separators(base_folder) + L"\\" + named;
    const std::string named_by = " named by " + to_utf8(settings.browser_executable_folder_source);
    const std::optional<std::wstring> full = platform::win32::full_path(named);
    if (!full || !platform::win32::is_full_path(*full))
        return fail(std::string(kNotInstalledText) + " (the folder " + to_utf8(named) + named_by +
                    " is not a full path)");
    const std::wstring folder = without_trailing_separators(*full);
    if (lowercase_with_backslashes(folder + L"\\").find(kBrowserFolderPart) != std::wstring::npos)
        return fail(std::string(kNotInstalledText) + " (the folder " + to_utf8(folder) + named_by +
                    " is a Microsoft Edge browser's, which cannot serve as the runtime)");
    const InstalledRuntime runtime =
        runtime_in(folder, settings.browser_executable_folder_source, RuntimeKind::Fixed);
    if (!exists(runtime.library))
        return fail(std::string(kNotInstalledText) + " (the folder " + to_utf8(folder) + named_by +
                    " has no " + to_utf8(runtime.library) + ")");
    return runtime;
}

}  // namespace

std::wstring client_state_key(ReleaseChannel channel) {
    for (const ChannelIdentity& identity : kChannels)
        if (identity.channel == channel)
            return std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") +
                   identity.product_id;
    return std::wstring();
}

std::vector<ChannelRegistrations> runtime_channels() {
    // EdgeUpdate is a 32-bit program: per machine it writes into the 32-bit
    // view of HKLM (WOW6432Node on 64-bit Windows).
    std::vector<ChannelRegistrations> channels;
    for (const ChannelIdentity& identity : kChannels) {
        const std::wstring suffix = *identity.name ? std::wstring(L" ") + identity.name : L"";
        const std::wstring key = client_state_key(identity.channel);
        channels.push_back({identity.channel,
                            {{HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, L"per-machine" + suffix},
                             {HKEY_CURRENT_USER, key, 0, L"per-user" + suffix}}});
    }
    return channels;
}

SettingSources process_setting_sources() {
    SettingSources sources;
    sources.environment = [](const wchar_t* name) -> std::optional<std::wstring> {
        const std::optional<std::string> value = platform::environment_variable(to_utf8(name));
        if (!value) return std::nullopt;
        return to_utf16(*value);
    };
    sources.policies = {{HKEY_LOCAL_MACHINE, kPolicyKey}, {HKEY_CURRENT_USER, kPolicyKey}};
    CoTaskString model_id;
    if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(model_id.put())) && model_id &&
        *model_id.get())
        sources.app_ids.push_back(model_id.get());
    const std::wstring executable = last_component(executable_path());
    if (!executable.empty()) sources.app_ids.push_back(executable);
    sources.app_ids.push_back(L"*");
    return sources;
}

LoaderSettings read_loader_settings(const SettingSources& sources) {
    LoaderSettings settings;
    settings.browser_executable_folder =
        read_setting(sources, kBrowserExecutableFolder, &settings.browser_executable_folder_source);
    std::optional<std::wstring> search_kind = read_setting(sources, kChannelSearchKind);
    if (!search_kind) search_kind = read_setting(sources, kReleaseChannelPreference);
    settings.least_stable_first = search_kind == L"1";
    if (const std::optional<std::wstring> channels = read_setting(sources, kReleaseChannels))
        settings.channels = parse_channels(*channels);
    return settings;
}

RuntimeSearch product_runtime_search() {
    return {runtime_channels(), process_setting_sources(), parent_folder(executable_path())};
}

bool file_exists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Result<InstalledRuntime> find_runtime(const std::vector<ChannelRegistrations>& channels,
                                      const LoaderSettings& settings,
                                      const std::wstring& base_folder, const FileCheck& exists) {
    if (settings.browser_executable_folder) return fixed_runtime(settings, base_folder, exists);

    std::vector<const ChannelRegistrations*> order;
    for (const ChannelRegistrations& channel : channels)
        if (std::find(settings.channels.begin(), settings.channels.end(), channel.channel) !=
            settings.channels.end())
            order.push_back(&channel);
    if (settings.least_stable_first) std::reverse(order.begin(), order.end());

    std::string problem;
    for (const ChannelRegistrations* channel : order) {
        for (const RuntimeRegistration& place : channel->places) {
            const std::optional<std::wstring> registered =
                read_string(place.root, place.key, place.view, kVersionValue);
            const std::optional<std::wstring> named =
                read_string(place.root, place.key, place.view, kFolderValue);
            const std::wstring folder = named ? without_trailing_separators(*named) : L"";
            const std::string described = "the " + to_utf8(place.description) +
                                          " WebView2 runtime" +
                                          version_for_text(registered, folder);
            if (folder.empty()) {
                // A key that only keeps its version names nothing to load.
                if (problem.empty() && usable_version(registered))
                    problem = described + " names no folder";
                continue;
            }
            const InstalledRuntime runtime = runtime_in(folder, place.description);
            if (exists(runtime.library)) return runtime;
            if (problem.empty()) problem = described + " has no " + to_utf8(runtime.library);
        }
    }
    if (problem.empty()) return fail(kNotInstalledText);
    return fail(std::string(kNotInstalledText) + " (" + problem + ")");
}

Result<InstalledRuntime> find_runtime(const RuntimeSearch& search) {
    return find_runtime(search.channels, read_loader_settings(search.sources), search.base_folder);
}

std::wstring version_from_folder(const std::wstring& folder) {
    const std::wstring name = last_component(without_trailing_separators(folder));
    auto alphanumeric = [](wchar_t c) { return iswalnum(c) != 0; };
    for (size_t start = 0; start < name.size(); ++start) {
        if (!iswdigit(name[start]) || (start > 0 && alphanumeric(name[start - 1]))) continue;
        size_t end = start;
        int parts = 0;
        for (;;) {
            while (end < name.size() && iswdigit(name[end])) ++end;
            ++parts;
            if (end + 1 < name.size() && name[end] == L'.' && iswdigit(name[end + 1])) {
                ++end;
                continue;
            }
            break;
        }
        if (parts >= 2 && (end == name.size() || !alphanumeric(name[end])))
            return name.substr(start, end - start);
        start = end;
    }
    return std::wstring();
}

}  // namespace orlune::host::win32
