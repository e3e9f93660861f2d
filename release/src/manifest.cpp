#include "orlune/release/manifest.h"

#include <algorithm>

#include "curl_transfer.h"
#include "orlune/platform/environment.h"
#include "orlune/release/manifest_reader.h"

namespace orlune {
namespace {

constexpr std::string_view kUnreachablePrefix = "Could not reach the update server: ";
constexpr std::string_view kMalformedPrefix = "Update manifest was malformed: ";
constexpr std::string_view kManifestPath = "/api/v1/desktop/manifest";
// Description of a body past kManifestBodyLimit (followed by its position).
constexpr std::string_view kTooLarge = "the manifest is larger than 1048576 bytes";
static_assert(kManifestBodyLimit == 1048576);

}  // namespace

std::string manifest_url() {
    // Read anew at every fetch; a set value is used verbatim, even when empty.
    if (auto value = platform::environment_variable("ORLUNE_MANIFEST_URL")) return *value;
    return "https://" ORLUNE_UPDATE_HOST + std::string(kManifestPath);
}

Result<Manifest> fetch_manifest() {
    return fetch_manifest(manifest_http_settings());
}

Result<Manifest> fetch_manifest(const HttpSettings& settings, RunLog& log) {
    const std::string url = manifest_url();
    log.write("manifest: GET " + url);
    std::string body;
    TransferHandlers handlers;
    handlers.log = &log;
    handlers.on_body = [&](std::span<const std::uint8_t> read) {
        // A manifest is a few hundred bytes: stop a server that sends far more
        // instead of holding whatever it sends until the deadline.
        const std::size_t room = kManifestBodyLimit - body.size();
        body.append(reinterpret_cast<const char*>(read.data()), std::min(room, read.size()));
        if (read.size() <= room) return true;
        handlers.stop_text = kTooLarge;
        return false;
    };
    const TransferOutcome outcome = http_get(url, settings, handlers);
    if (outcome.status == TransferStatus::unreachable)
        return fail(std::string(kUnreachablePrefix) + outcome.description);
    if (outcome.status == TransferStatus::body_failed) {
        if (outcome.description == kTimedOutReadingText)
            return fail(std::string(kMalformedPrefix) + outcome.description);
        // Too large, cut short, or a broken encoding: the document could not be read.
        return fail(std::string(kMalformedPrefix) +
                    json_read_error(outcome.description, body, body.size()).text);
    }
    auto manifest = read_manifest(body);
    if (!manifest) return fail(std::string(kMalformedPrefix) + manifest.error());
    log.write("manifest: version \"" + manifest->version + "\", package " + manifest->url);
    return manifest;
}

}  // namespace orlune
