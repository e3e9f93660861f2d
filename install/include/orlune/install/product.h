#pragma once
// Names the installation gives the product on disk and in the registry.

#include <array>
#include <string>
#include <string_view>

namespace orlune {

inline constexpr std::string_view kProductName = "Orlune";
inline constexpr std::string_view kExecutableName = "Orlune.exe";
inline constexpr std::string_view kShortcutFileName = "Orlune.lnk";
inline constexpr std::string_view kSettingsFileName = "installer-settings.json";
inline constexpr std::string_view kVersionFileName = "version.txt";

// Registry key names under HKEY_CURRENT_USER; '\' separates key names here on
// every platform.
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orlune";

// The Start Menu programs folder below the roaming application data, one
// component at a time so that each platform joins them its own way.
inline constexpr std::array<std::string_view, 4> kProgramsFolderComponents = {
    "Microsoft", "Windows", "Start Menu", "Programs"};

// The install location joined with Orlune.exe.
std::string executable_path(std::string_view location);

}  // namespace orlune
