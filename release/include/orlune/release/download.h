#pragma once
// The package download into memory, with one progress event per read.

#include <cstdint>
#include <string_view>
#include <vector>

#include "orlune/common/result.h"
#include "orlune/install/events.h"
#include "orlune/release/http_settings.h"

namespace orlune {

using PackageBytes = std::vector<std::uint8_t>;

// Errors: "Download failed: …" or "Download interrupted: …".
Result<PackageBytes> download_package(std::string_view url, EventSink& sink);
Result<PackageBytes> download_package(std::string_view url, EventSink& sink,
                                      const HttpSettings& settings);

}  // namespace orlune
