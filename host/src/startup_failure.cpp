#include "orlune/host/startup_failure.h"

#include "orlune/host/app_description.h"

namespace orlune::host {

std::string startup_failure_text(std::string_view description) {
    return std::string(kStartupFailureText) + ": " + std::string(description);
}

}  // namespace orlune::host
