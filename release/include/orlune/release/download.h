#pragma once
// The package download into memory, with one progress report per read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orlune/common/result.h"
#include "orlune/common/run_log.h"
#include "orlune/release/download_progress.h"
#include "orlune/release/http_settings.h"

namespace orlune {

using PackageBytes = std::vector<std::uint8_t>;

struct DownloadedPackage {
    PackageBytes bytes;
    // The SHA-256 digest text of `bytes`, computed while they arrived.
    std::string digest_text;
};

// The largest package accepted, fixed when the installer is built.
std::uint64_t built_in_package_size_limit();

// Errors: "Download failed: …" or "Download interrupted: …". A package larger
// than `size_limit` (declared, or as it arrives) is refused with
// "Download interrupted: the package is larger than N bytes". The log gets
// every HTTP response, the declared length, the progress at every tenth of
// it, and the bytes received with the time they took.
Result<DownloadedPackage> download_package(std::string_view url, const DownloadProgress& progress);
Result<DownloadedPackage> download_package(std::string_view url, const DownloadProgress& progress,
                                           const HttpSettings& settings);
Result<DownloadedPackage> download_package(std::string_view url, const DownloadProgress& progress,
                                           const HttpSettings& settings, std::uint64_t size_limit,
                                           RunLog& log = null_run_log());

}  // namespace orlune
