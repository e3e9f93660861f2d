#pragma once
// The release manifest and its fetch from the update server.

#include <string>

#include "orlune/common/result.h"
#include "orlune/common/run_log.h"
#include "orlune/release/http_settings.h"

namespace orlune {

struct Manifest {
    std::string url;
    std::string sha256;
    std::string sig;
    std::string version;
};

// The URL from ORLUNE_MANIFEST_URL (read now, used verbatim) or the built-in default.
std::string manifest_url();

// GET the manifest and read it strictly. Errors: "Could not reach the update
// server: …" or "Update manifest was malformed: …". The log gets the URL,
// every HTTP response, and the manifest's version and package URL.
Result<Manifest> fetch_manifest();
Result<Manifest> fetch_manifest(const HttpSettings& settings, RunLog& log = null_run_log());

}  // namespace orlune
