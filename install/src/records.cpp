#include "orlune/install/records.h"

#include <nlohmann/json.hpp>

#include "orlune/common/text.h"
#include "orlune/install/powershell_quote.h"
#include "orlune/install/product.h"
#include "orlune/install/shortcuts.h"
#include "orlune/platform/files.h"
#include "orlune/platform/paths.h"
#include "orlune/platform/process.h"

namespace orlune {

std::string product_version_script(std::string_view executable) {
    return "(Get-Item -LiteralPath '" + escape_single_quotes(executable) +
           "').VersionInfo.ProductVersion";
}

std::optional<std::string> query_product_version(std::string_view executable) {
    platform::ProcessRequest request = powershell_request(product_version_script(executable));
    request.capture_output = true;
    auto outcome = platform::run_process(request);
    if (!outcome) return std::nullopt;
    // The exit code says nothing useful here: only the printed text counts.
    const std::string text = to_valid_utf8(outcome->output);
    const std::string_view version = trim_unicode_whitespace(text);
    if (version.empty()) return std::nullopt;
    return std::string(version);
}

std::string serialize_install_settings(const InstallOptions& options, std::string_view version) {
    // ordered_json keeps insertion order, which is byte-wise sorted here.
    nlohmann::ordered_json settings;
    settings["allUsers"] = options.all_users;
    settings["autoUpdate"] = options.auto_update;
    settings["region"] = options.region;
    settings["theme"] = options.theme;
    settings["version"] = std::string(version);
    // Texts that are not valid UTF-8 are repaired rather than stopping the record.
    return settings.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string write_install_records(std::string_view location, const InstallOptions& options,
                                  const Manifest& manifest, RunLog& log) {
    const std::string executable = executable_path(location);
    std::optional<std::string> version;
    const bool has_executable = platform::path_exists(executable);
    if (has_executable) version = query_product_version(executable);
    if (version) {
        log.write("records: version \"" + *version + "\" from the product version of " +
                  executable);
    } else {
        version = std::string(trim_unicode_whitespace(manifest.version));
        log.write("records: version \"" + *version + "\" from the manifest, " +
                  (has_executable ? "as no product version could be read from " + executable
                                  : "as there is no " + executable));
    }

    const auto record = [&](std::string_view name, std::string_view content) {
        const std::string path = platform::join_path(location, name);
        if (auto written = platform::write_file(path, content); written)
            log.write("records: wrote " + path);
        else
            log.write("records: could not write " + path + ": " + written.error());
    };
    record(kSettingsFileName, serialize_install_settings(options, *version));
    record(kVersionFileName, *version);
    return *version;
}

}  // namespace orlune
