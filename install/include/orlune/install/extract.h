#pragma once
// Unpacks the verified package, held in memory, into the install location.

#include <cstdint>
#include <span>
#include <string_view>

#include "orlune/common/result.h"

namespace orlune {

inline constexpr std::string_view kArchiveOpenFailed = "Archive could not be opened: ";
inline constexpr std::string_view kArchiveEntryError = "Archive entry error: ";
inline constexpr std::string_view kWriteFailed = "Write failed: ";

// Writes every entry in central-directory order. The buffer is read in place,
// never copied. Fails with one of the texts above followed by the reader's or
// the system's description, or with the system's text alone when a folder
// cannot be created.
Result<void> extract_package(std::span<const std::uint8_t> package, std::string_view location);

}  // namespace orlune
