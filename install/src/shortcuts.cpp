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

}  // namespace

platform::ProcessRequest powershell_request(const std::string& script) {
    platform::ProcessRequest request;
    request.program = "powershell";
    request.args = {"-NoProfile", "-NonInteractive", "-Command", script};
    return request;
}

void run_powershell(const std::string& script) {
    (void)platform::run_process(powershell_request(script));
}

std::string shortcut_script(std::string_view target, std::string_view shortcut_file,
                            std::string_view working_directory) {
    return "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(" + literal(shortcut_file) +
           "); $s.TargetPath = " + literal(target) +
           "; $s.WorkingDirectory = " + literal(working_directory) + "; $s.Save()";
}

void create_shortcut(std::string_view target, std::string_view shortcut_file,
                     std::string_view working_directory) {
    run_powershell(shortcut_script(target, shortcut_file, working_directory));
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

void create_shortcuts(std::string_view location, bool desktop_shortcut) {
    const std::string target = executable_path(location);
    if (desktop_shortcut) {
        // The desktop folder itself is never created.
        if (auto shortcut = desktop_shortcut_path()) create_shortcut(target, *shortcut, location);
    }
    if (auto folder = programs_folder()) {
        (void)platform::create_directories(*folder);
        create_shortcut(target, platform::join_path(*folder, kShortcutFileName), location);
    }
}

}  // namespace orlune
