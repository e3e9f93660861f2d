#include "orlune/install/product.h"

#include "orlune/platform/paths.h"

namespace orlune {

std::string executable_path(std::string_view location) {
    return platform::join_path(location, kExecutableName);
}

}  // namespace orlune
