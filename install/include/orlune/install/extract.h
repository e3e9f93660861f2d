#pragma once
// Unpacks the verified package, held in memory, into the install location.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "orlune/common/result.h"
#include "orlune/common/run_log.h"
#include "orlune/install/events.h"
#include "orlune/platform/files.h"

namespace orlune {

inline constexpr std::string_view kArchiveOpenFailed = "Archive could not be opened: ";
inline constexpr std::string_view kArchiveEntryError = "Archive entry error: ";
inline constexpr std::string_view kWriteFailed = "Write failed: ";
// After kWriteFailed, for a symbolic link, junction or other reparse point
// standing at a path of the package or at a folder on the way to one.
inline constexpr std::string_view kLinkInTheWay =
    "a link stands in the install folder where Orlune has a file or folder, and the installer "
    "does not write through links";

// How extraction opens files for writing and waits for files that another
// program holds; tests hand in their own.
struct FileAccess {
    // The pauses while a file is in use; called from the extraction's threads.
    Sleep sleep = real_sleep();
    std::function<Result<platform::ExistingFile>(std::string_view, platform::WriteRefusal*)> probe =
        platform::probe_for_writing;
    std::function<Result<platform::OutputFile>(std::string_view, platform::WriteRefusal*)> create =
        platform::OutputFile::create;
};

// Before it writes anything, every file of the package that is already in
// the location is opened for writing the way the extraction opens it, but
// neither truncated nor changed, and every folder of the package that is
// there is looked at: what the extraction would fail on ends it before the
// first write, with the error the extraction would have given (the first in
// central-directory order). A link standing at a path of the package or at a
// folder on the way to one fails it with kWriteFailed + kLinkInTheWay, and
// the extraction itself never writes through one either. A file another
// program holds is waited for (lock_patience.h), here and in the extraction.
//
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
                             RunLog& log = null_run_log(), const FileAccess& access = {});

inline constexpr std::size_t kMaxExtractionWorkers = 4;

// The same with a chosen number of workers (1 writes entries one by one).
Result<void> extract_package(std::span<const std::uint8_t> package, std::string_view location,
                             std::size_t workers, RunLog& log = null_run_log(),
                             const FileAccess& access = {});

// Why an entry whose name leads back to the install location is skipped.
inline constexpr std::string_view kNamesInstallLocation =
    "its name leads to the install location itself";

}  // namespace orlune
