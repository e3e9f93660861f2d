// On Linux the error stream is where a failed start is told: the terminal,
// or the log of whatever started the installer.

#include "orlune/host/startup_failure.h"

#include <cstdio>

namespace orlune::host {

void report_startup_failure(std::string_view description) {
    std::fprintf(stderr, "%s\n", startup_failure_text(description).c_str());
    std::fflush(stderr);
}

}  // namespace orlune::host
