#pragma once
// Who the installer is: its name, its version and the identifier that names
// its own per-user folders (the web view's profile, the install logs).

#include <string_view>

namespace orlune {

inline constexpr std::string_view kInstallerName = "Orlune Setup";
inline constexpr std::string_view kInstallerVersionText = "1.0.0";
inline constexpr std::string_view kInstallerIdentifier = "example.orlune.setup";

}  // namespace orlune
