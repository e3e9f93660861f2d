#include "orlune/install/location_check.h"

#include <string>

#include "orlune/install/product.h"
#include "orlune/platform/files.h"
#include "orlune/platform/paths.h"

namespace orlune {

namespace {

bool holds_earlier_installation(std::string_view location) {
    for (const auto name : {kExecutableName, kVersionFileName, kSettingsFileName})
        if (platform::path_exists(platform::join_path(location, name))) return true;
    return false;
}

}  // namespace

Result<void> check_install_location(std::string_view location) {
    if (!platform::folder_has_entries(location) || holds_earlier_installation(location)) return {};
    return fail(std::string(kForeignFolderStart) + std::string(location) +
                std::string(kForeignFolderEnd));
}

}  // namespace orlune
