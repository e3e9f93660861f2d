#pragma once
// How archive entry names become paths below the install location.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orlune/common/result.h"

namespace orlune {

// Decodes a name stored without the UTF-8 flag: code page 437 to UTF-8.
std::string decode_cp437(std::string_view raw);

// The entry's name as a path relative to the install location, with every
// '/' and '\' turned into this platform's separator; nothing when the entry
// must be skipped (a NUL, a drive or UNC prefix, a leading separator, a ".."
// that climbs above the install location, or a component that Windows
// cannot store as written: see windows_name_fault).
std::optional<std::string> safe_relative_path(std::string_view name);

// Why safe_relative_path skips the entry, for the log; empty when it does not.
inline constexpr std::string_view kNameHoldsNul = "its name holds a NUL character";
inline constexpr std::string_view kNameStartsAtRoot = "its name starts at a root or network share";
inline constexpr std::string_view kNameHasDrive = "its name has a drive";
inline constexpr std::string_view kNameClimbs = "its name climbs above the install location";
inline constexpr std::string_view kNameWindowsCannotStore =
    "its name has a part that Windows cannot store";
std::string_view skipped_name_reason(std::string_view name);

// True when a name that passes safe_relative_path leads back to the install
// location itself ("", ".", "./", "a/.."): a folder that exists already.
bool names_install_location(std::string_view name);

// The name's components between '/' and '\' separators, empty ones
// included ("a//b/" gives "a", "", "b", "").
std::vector<std::string_view> name_components(std::string_view name);

// True for a directory entry: the name ends with '/' or '\'.
bool is_directory_entry(std::string_view name);

// Every entry's name as extraction decodes it (UTF-8), in central-directory
// order; fails as extraction fails on an archive it cannot open.
Result<std::vector<std::string>> package_entry_names(std::span<const std::uint8_t> package);

}  // namespace orlune
