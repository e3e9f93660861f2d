#pragma once
// What extracting a package puts below the install location, worked out from
// its entry names alone, so that a folder can be compared with it beforehand.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "central_directory.h"

namespace orlune {

// Paths relative to the install location, components joined by '/', with
// "." and ".." resolved as the file system resolves them.
struct PackagePaths {
    std::set<std::string> files;
    // Directory entries, every parent of a file, and every folder a name
    // passes through (the "a" of "a/../b.txt" is created too).
    std::set<std::string> folders;
};

// Nothing when the archive's central directory cannot be read; extraction
// then refuses the archive before writing anything.
std::optional<PackagePaths> package_paths(std::span<const std::uint8_t> package);

// True when the order of the entries could matter on some file system: two
// entries write one path, one writes a file where another makes a folder, or
// a name has the shape of a Windows short name, which may be another file's
// (see short_name_fault). Names are compared as Windows would at the least
// (ASCII letters in either case, dots and spaces at the end of a component
// ignored) and more strictly than it (any two non-ASCII characters count as
// one), so that a false "no" cannot happen.
bool entries_may_collide(const std::vector<RawEntryName>& names);

}  // namespace orlune
