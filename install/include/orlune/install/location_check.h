#pragma once
// Guards the user's own files: the uninstall command removes the install
// location with everything in it, so a folder that holds files of the user's
// is refused before anything is written into it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orlune/common/result.h"

namespace orlune {

// Followed by the location, then kForeignFolderEnd.
inline constexpr std::string_view kForeignFolderStart = "The folder ";
inline constexpr std::string_view kForeignFolderEnd =
    " already holds other files and no earlier installation of Orlune. Choose an empty "
    "folder or the folder of your existing Orlune installation.";

// How the names found in the location are compared with the package's.
struct FolderRules {
    // Names that differ only in the case of ASCII letters are one name, as
    // Windows takes them. Other letters are compared as written, so a name
    // that differs from the package's only in a non-ASCII letter's case is
    // taken as the user's: the check then refuses rather than risks a
    // folder of the user's.
    bool ignore_case = false;
    // Files that are nobody's own wherever they lie (Explorer's desktop.ini
    // and Thumbs.db), compared by the rule above.
    std::vector<std::string> leftover_files;

    // The rules of the platform the installer runs on.
    static FolderRules of_this_platform();
};

// Passes a missing or empty folder, one holding Orlune.exe, version.txt or
// installer-settings.json from an earlier installation, and one holding only
// files and folders that `package` itself writes (besides leftover files):
// what an earlier run with this package left when its extraction failed.
// Anything else is refused.
Result<void> check_install_location(std::string_view location,
                                    std::span<const std::uint8_t> package);
Result<void> check_install_location(std::string_view location,
                                    std::span<const std::uint8_t> package,
                                    const FolderRules& rules);

}  // namespace orlune
