#include "orlune/platform/known_folders.h"

#include <cstdlib>
#include <string_view>

#include "orlune/platform/paths.h"

namespace orlune::platform {

namespace {

// An environment variable's value when it is set to an absolute path; the XDG
// rules say relative values are invalid and must be ignored.
std::optional<std::string> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> under_home(std::string_view relative) {
    auto home = absolute_env("HOME");
    if (!home) return std::nullopt;
    return join_path(*home, relative);
}

}  // namespace

std::optional<std::string> known_folder(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::LocalAppData:
            if (auto dir = absolute_env("XDG_DATA_HOME")) return dir;
            return under_home(".local/share");
        case KnownFolder::Desktop:
            if (auto dir = absolute_env("XDG_DESKTOP_DIR")) return dir;
            return under_home("Desktop");
        case KnownFolder::RoamingAppData:
            if (auto dir = absolute_env("XDG_CONFIG_HOME")) return dir;
            return under_home(".config");
        case KnownFolder::LocalState:
            if (auto dir = absolute_env("XDG_STATE_HOME")) return dir;
            return under_home(".local/state");
    }
    return std::nullopt;
}

}  // namespace orlune::platform
