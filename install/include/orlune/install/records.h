#pragma once
// installer-settings.json and version.txt in the install location.

#include <optional>
#include <string>
#include <string_view>

#include "orlune/common/run_log.h"
#include "orlune/install/install_options.h"
#include "orlune/release/manifest.h"

namespace orlune {

// (Get-Item -LiteralPath '<path>').VersionInfo.ProductVersion
std::string product_version_script(std::string_view executable);

// Asks PowerShell for the executable's ProductVersion; nothing when PowerShell
// cannot be started or prints only white space.
std::optional<std::string> query_product_version(std::string_view executable);

// {"allUsers":…,"autoUpdate":…,"region":…,"theme":…,"version":…}, compact.
std::string serialize_install_settings(const InstallOptions& options, std::string_view version);

// Settles the installed version (the executable's ProductVersion, else the
// manifest's version, trimmed), writes both files and returns the version.
// No failure stops the run; the log gets the version, where it came from,
// and each file written or not.
std::string write_install_records(std::string_view location, const InstallOptions& options,
                                  const Manifest& manifest, RunLog& log = null_run_log());

}  // namespace orlune
