#pragma once
// The Run value and the Uninstall entry under HKEY_CURRENT_USER.

#include <string>
#include <string_view>

namespace orlune {

// The Run value Orlune = "<executable>" (quoted). Failures are silent.
void register_startup(std::string_view executable);

// The hidden PowerShell command line that removes the product again.
std::string build_uninstall_command(std::string_view location);

// The nine values of the Uninstall key, in order; the first failed write
// ends the sequence. Failures are silent.
void register_uninstall(std::string_view location, std::string_view executable,
                        std::string_view version);

}  // namespace orlune
