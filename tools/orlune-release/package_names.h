#pragma once
// The entry names of a package, checked before it is signed: the installer
// must be able to write every entry on Windows exactly as it is named.

#include <cstdint>
#include <span>

#include "orlune/common/result.h"

namespace orlune::release_tool {

// Texts of the refusals; each names the entry (or both entries) in quotes.
inline constexpr std::string_view kUnreadablePackage =
    "the package is not a readable ZIP archive: ";
inline constexpr std::string_view kEntryPrefix = "entry ";
inline constexpr std::string_view kEntriesPrefix = "entries ";
inline constexpr std::string_view kSkippedByInstaller =
    "the installer skips it: it starts at a root, names a drive or climbs above the install "
    "folder";
inline constexpr std::string_view kSamePathOnWindows = " name the same path on Windows";
inline constexpr std::string_view kFileAndFolder = " make a file and a folder of the same path";

// Fails, naming the first offending entry, when an entry's name has a
// component Windows cannot store (a device name, a trailing dot or space, a
// forbidden or control character), when the installer would skip it, or
// when two entries would write one path on Windows: names that differ only
// in letter case (after "." and ".." are resolved, folders they pass through
// included), the same file twice, a file where another entry makes a
// folder, or a component shaped like a short name that Windows may give
// another file (see short_name_fault).
Result<void> check_package_names(std::span<const std::uint8_t> package);

}  // namespace orlune::release_tool
