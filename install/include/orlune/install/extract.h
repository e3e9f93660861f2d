#pragma once
// Unpacks the verified package, held in memory, into the install location.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "orlune/common/result.h"
#include "orlune/common/run_log.h"

namespace orlune {

inline constexpr std::string_view kArchiveOpenFailed = "Archive could not be opened: ";
inline constexpr std::string_view kArchiveEntryError = "Archive entry error: ";
inline constexpr std::string_view kWriteFailed = "Write failed: ";

// Writes every entry in central-directory order. The buffer is read in place,
// never copied. Fails with one of the texts above followed by the reader's or
// the system's description, or with the system's text alone when a folder
// cannot be created.
//
// Entries are written by up to kMaxExtractionWorkers threads (one per hardware
// thread), each taking the next entry in central-directory order; the outcome
// is that of writing them one after another: the error is that of the first
// failing entry, every entry before it is written, and no entry after it is
// started once it failed (one already begun may still be written).
//
// The log gets each skipped entry with the reason, and one line with the
// files, folders and bytes written and the time it took.
Result<void> extract_package(std::span<const std::uint8_t> package, std::string_view location,
                             RunLog& log = null_run_log());

inline constexpr std::size_t kMaxExtractionWorkers = 4;

// The same with a chosen number of workers (1 writes entries one by one).
Result<void> extract_package(std::span<const std::uint8_t> package, std::string_view location,
                             std::size_t workers, RunLog& log = null_run_log());

// Why an entry whose name leads back to the install location is skipped.
inline constexpr std::string_view kNamesInstallLocation =
    "its name leads to the install location itself";

}  // namespace orlune
