#pragma once
// The raw entry names of a ZIP archive, read from its central directory.
// libzip hands names out as C strings, which hides a NUL inside a name and
// the UTF-8 flag; this reader keeps both so that such names can be judged.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orlune {

struct RawEntryName {
    std::string_view bytes;  // points into the archive buffer
    bool utf8 = false;       // general-purpose bit 11
};

// Every central-directory entry's name in order, or nothing when the
// directory cannot be walked (the caller then refuses the archive).
std::optional<std::vector<RawEntryName>> read_raw_entry_names(
    std::span<const std::uint8_t> archive);

}  // namespace orlune
