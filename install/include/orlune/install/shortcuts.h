#pragma once
// Orlune.lnk on the desktop and in the Start Menu, made by PowerShell.

#include <optional>
#include <string>
#include <string_view>

#include "orlune/common/result.h"
#include "orlune/common/run_log.h"
#include "orlune/platform/process.h"

namespace orlune {

// `powershell -NoProfile -NonInteractive -Command <script>`, found on PATH.
platform::ProcessRequest powershell_request(const std::string& script);

// Runs powershell_request(script) and waits. How it ended is only ever
// logged: no failure and no exit code stops the run.
Result<platform::ProcessOutcome> run_powershell(const std::string& script);

// The four statements that create (or update) one shortcut file.
std::string shortcut_script(std::string_view target, std::string_view shortcut_file,
                            std::string_view working_directory);

Result<platform::ProcessOutcome> create_shortcut(std::string_view target,
                                                 std::string_view shortcut_file,
                                                 std::string_view working_directory);

// Where the shortcuts go; nothing when the known folder cannot be resolved.
std::optional<std::string> desktop_shortcut_path();
std::optional<std::string> programs_folder();
std::optional<std::string> start_menu_shortcut_path();

// The desktop shortcut when asked, the Start Menu one always (its folder
// created first). Failures do not stop the run; the log gets each shortcut
// made, skipped or failed, with the reason.
void create_shortcuts(std::string_view location, bool desktop_shortcut,
                      RunLog& log = null_run_log());

}  // namespace orlune
