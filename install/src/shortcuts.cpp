#include "orlune/install/shortcuts.h"

#include "orlune/install/powershell_quote.h"
#include "orlune/install/product.h"
#include "orlune/platform/files.h"
#include "orlune/platform/known_folders.h"
#include "orlune/platform/paths.h"
#include "orlune/platform/process.h"

namespace orlune {

namespace {

std::string literal(std::string_view text) {
    return "'" + escape_single_quotes(text) + "'";
}

void log_shortcut(RunLog& log, std::string_view which, std::string_view path,
                  const Result<platform::ProcessOutcome>& made) {
    std::string line = "shortcut: " + std::string(which) + " " + std::string(path);
    if (!made)
        line += " not made: PowerShell could not be started: " + made.error();
    else if (made->exit_code != 0)
        line += " not made: PowerShell exited with " + std::to_string(made->exit_code);
    else
        line += " made";
    log.write(line);
}

}  // namespace

platform::ProcessRequest powershell_request(const std::string& script) {
    platform::ProcessRequest request;
    request.program = "powershell";
    request.args = {"-NoProfile", "-NonInteractive", "-Command", script};
    return request;
}

Result<platform::ProcessOutcome> run_powershell(const std::string& script) {
    return platform::run_process(powershell_request(script));
}

std::string shortcut_script(std::string_view target, std::string_view shortcut_file,
                            std::string_view working_directory) {
    return "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(" + literal(shortcut_file) +
           "); $s.TargetPath = " + literal(target) +
           "; $s.WorkingDirectory = " + literal(working_directory) + "; $s.Save()";
}

Result<platform::ProcessOutcome> create_shortcut(std::string_view target,
                                                 std::string_view shortcut_file,
                                                 std::string_view working_directory) {
    return run_powershell(shortcut_script(target, shortcut_file, working_directory));
}

std::optional<std::string> desktop_shortcut_path() {
    auto desktop = platform::known_folder(platform::KnownFolder::Desktop);
    if (!desktop) return std::nullopt;
    return platform::join_path(*desktop, kShortcutFileName);
}

std::optional<std::string> programs_folder() {
    auto folder = platform::known_folder(platform::KnownFolder::RoamingAppData);
    if (!folder) return std::nullopt;
    for (const auto component : kProgramsFolderComponents)
        folder = platform::join_path(*folder, component);
    return folder;
}

std::optional<std::string> start_menu_shortcut_path() {
    auto folder = programs_folder();
    if (!folder) return std::nullopt;
    return platform::join_path(*folder, kShortcutFileName);
}

void create_shortcuts(std::string_view location, bool desktop_shortcut, RunLog& log) {
    const std::string target = executable_path(location);
    if (!desktop_shortcut) {
        log.write("shortcut: desktop skipped: not chosen");
    } else if (auto shortcut = desktop_shortcut_path()) {
        // The desktop folder itself is never created.
        log_shortcut(log, "desktop", *shortcut, create_shortcut(target, *shortcut, location));
    } else {
        log.write("shortcut: desktop skipped: the system names no desktop folder");
    }
    if (auto folder = programs_folder()) {
        if (auto made = platform::create_directories(*folder); !made)
            log.write("shortcut: could not create " + *folder + ": " + made.error());
        const std::string shortcut = platform::join_path(*folder, kShortcutFileName);
        log_shortcut(log, "Start Menu", shortcut, create_shortcut(target, shortcut, location));
    } else {
        log.write("shortcut: Start Menu skipped: the system names no application data folder");
    }
}

}  // namespace orlune
