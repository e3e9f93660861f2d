#pragma once
// The Run value and the Uninstall entry under HKEY_CURRENT_USER.

#include <optional>
#include <string>
#include <string_view>

#include "orlune/common/run_log.h"

namespace orlune {

// The Run value Orlune = "<executable>" (quoted). A failure does not stop
// the run; the log gets the value written or not, with the reason.
void register_startup(std::string_view executable, RunLog& log = null_run_log());

// The hidden PowerShell command line that removes the product again, with
// the two shortcut files where this user's known folders put them.
std::string build_uninstall_command(std::string_view location);

// The same with the shortcut files given; a missing one is left out.
std::string build_uninstall_command(std::string_view location,
                                    const std::optional<std::string>& desktop_shortcut,
                                    const std::optional<std::string>& start_menu_shortcut);

// The nine values of the Uninstall key, in order; the first failed write
// ends the sequence. Failures do not stop the run; the log gets each value
// written or skipped, with the reason.
void register_uninstall(std::string_view location, std::string_view executable,
                        std::string_view version, RunLog& log = null_run_log());

}  // namespace orlune
