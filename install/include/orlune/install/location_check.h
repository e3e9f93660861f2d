#pragma once
// Guards the user's own files: the uninstall command removes the install
// location with everything in it, so a folder that already holds other files
// and no earlier installation of the product is refused.

#include <string_view>

#include "orlune/common/result.h"

namespace orlune {

// Followed by the location, then kForeignFolderEnd.
inline constexpr std::string_view kForeignFolderStart = "The folder ";
inline constexpr std::string_view kForeignFolderEnd =
    " already holds other files and no earlier installation of Orlune. Choose an empty "
    "folder or the folder of your existing Orlune installation.";

// A missing or empty folder passes, and so does one holding Orlune.exe,
// version.txt or installer-settings.json from an earlier installation.
Result<void> check_install_location(std::string_view location);

}  // namespace orlune
