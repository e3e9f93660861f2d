#pragma once
// What a support person asks first about the machine a run happened on.

#include <string>
#include <string_view>

namespace orlune::platform {

// The operating system's name and version, as "Windows 10.0.22631" or
// "Linux 6.1.0-18-amd64"; under Wine, Wine's own version is added.
std::string operating_system();

// The architecture this process runs as: "x86_64", "arm64", "x86", …; on a
// system that emulates it, the process's own and not the machine's.
std::string_view process_architecture();

}  // namespace orlune::platform
