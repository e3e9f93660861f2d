// Prints the PowerShell texts that the installer builds, for the parser tests
// (powershell_scripts_test.py), which hand them to PowerShell's own parser.
// The same program is built for Linux and for Windows, so that the texts of
// the Windows build are the ones checked in the Windows test stage.
//
// Standard input: a JSON array of {"location", "desktop", "start_menu"} (the
// shortcut paths may be null). Standard output: a JSON array with, for each,
// {"uninstall", "shortcuts", "version", "executable"}: the uninstall command
// line, the shortcut script for each shortcut path given, the version query
// and the executable's path that the last two name. The
// Windows build adds "uninstall_argv": the command line as the system's own
// CommandLineToArgvW splits it.

#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "orlune/install/product.h"
#include "orlune/install/records.h"
#include "orlune/install/registration.h"
#include "orlune/install/shortcuts.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include "utf16.h"

namespace {

nlohmann::json split_by_the_system(const std::string& command_line) {
    int count = 0;
    wchar_t** argv =
        ::CommandLineToArgvW(orlune::platform::win32::to_utf16(command_line).c_str(), &count);
    nlohmann::json out = nlohmann::json::array();
    for (int i = 0; argv != nullptr && i < count; ++i)
        out.push_back(orlune::platform::win32::to_utf8(argv[i]));
    ::LocalFree(argv);
    return out;
}

}  // namespace
#endif

namespace {

std::optional<std::string> optional_text(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

}  // namespace

int main() {
#ifdef _WIN32
    // UTF-8 bytes in and out, untouched by text-mode translation.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const std::string input((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
    nlohmann::json out = nlohmann::json::array();
    for (const auto& request : nlohmann::json::parse(input)) {
        const std::string location = request.at("location").get<std::string>();
        const auto desktop = optional_text(request.value("desktop", nlohmann::json()));
        const auto start_menu = optional_text(request.value("start_menu", nlohmann::json()));
        const std::string executable = orlune::executable_path(location);

        nlohmann::json printed;
        printed["uninstall"] = orlune::build_uninstall_command(location, desktop, start_menu);
        printed["shortcuts"] = nlohmann::json::array();
        for (const auto& shortcut : {desktop, start_menu})
            if (shortcut)
                printed["shortcuts"].push_back(
                    orlune::shortcut_script(executable, *shortcut, location));
        printed["version"] = orlune::product_version_script(executable);
        printed["executable"] = executable;
#ifdef _WIN32
        printed["uninstall_argv"] = split_by_the_system(printed["uninstall"].get<std::string>());
#endif
        out.push_back(printed);
    }
    std::cout << out.dump() << std::flush;
    return 0;
}
