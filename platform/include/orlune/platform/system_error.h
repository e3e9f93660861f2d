#pragma once

#include <string>

#include "orlune/common/result.h"

namespace orlune::platform {

// The operating system's message for an error code, followed by " (os error N)".
// On Windows the code is a GetLastError() value; elsewhere an errno value.
std::string system_error_text(unsigned long code);

// system_error_text() of the calling thread's last error.
std::string last_system_error_text();

// A failure carrying last_system_error_text().
inline Error last_system_error() {
    return fail(last_system_error_text());
}

}  // namespace orlune::platform
