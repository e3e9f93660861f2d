#include "orlune/host/startup_failure.h"

#include <cstdio>

#include "orlune/host/app_description.h"

namespace orlune::host {

std::string startup_failure_text(std::string_view description) {
    return std::string(kStartupFailureText) + ": " + std::string(description);
}

std::string write_startup_failure(std::string_view description) {
    std::string text = startup_failure_text(description);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return text;
}

}  // namespace orlune::host
