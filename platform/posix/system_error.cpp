#include "orlune/platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace orlune::platform {

std::string system_error_text(unsigned long code) {
    const int value = static_cast<int>(code);
    return std::string(std::strerror(value)) + " (os error " + std::to_string(value) + ")";
}

std::string last_system_error_text() {
    return system_error_text(static_cast<unsigned long>(errno));
}

}  // namespace orlune::platform
