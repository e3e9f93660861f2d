#pragma once
// The current user's well-known folders, as UTF-8 paths.

#include <optional>
#include <string>

namespace orlune::platform {

enum class KnownFolder {
    LocalAppData,    // per-user, machine-local application data
    Desktop,         // the user's desktop
    RoamingAppData,  // per-user roaming application data (holds the Start Menu)
    LocalState,      // per-user, machine-local state such as logs: the local
                     // application data on Windows, the XDG state folder elsewhere
};

// The folder's path, or nothing when the system cannot resolve it.
// Evaluated anew on every call; nothing is cached.
std::optional<std::string> known_folder(KnownFolder folder);

}  // namespace orlune::platform
