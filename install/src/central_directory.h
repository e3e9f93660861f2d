#pragma once
// The entries of a ZIP archive as its central directory describes them, read
// by us next to libzip. libzip hands names out as C strings, which hides a NUL
// inside a name and the UTF-8 flag; this reader keeps both so that such names
// can be judged, and it refuses archives whose entries share their data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orlune/common/result.h"

namespace orlune {

// The reader's words after "Archive could not be opened: ".
inline constexpr std::string_view kDirectoryUnreadable = "the central directory could not be read";
inline constexpr std::string_view kEntriesOverlap = "the data of two entries overlap";

struct RawEntryName {
    std::string_view bytes;  // points into the archive buffer
    bool utf8 = false;       // general-purpose bit 11
    // The name of an Info-ZIP Unicode Path extra field whose CRC-32 matches
    // the raw name (points into the archive buffer).
    std::optional<std::string_view> unicode;
    // The entry's data as stored (compressed or not), in the archive buffer:
    // from the end of its local header, as long as the central directory
    // says. Only when that header can be read and the data lies whole inside
    // the buffer.
    std::optional<std::span<const std::uint8_t>> stored_data;
    // What the central directory declares for the entry, Zip64 sizes
    // applied, so that it can be held against what libzip read.
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
};

// The entry's name as UTF-8: the Unicode Path field's name when it counts,
// otherwise the raw name read as UTF-8 or code page 437 as bit 11 says.
std::string decoded_name(const RawEntryName& raw);

// Every central-directory entry's name (and where its data lies) in order. Fails with one of the
// texts above when the directory cannot be walked, when an entry's local header has another
// signature, when the archive holds a second end record that a reader could take or a Zip64 end
// record that disagrees with the 32-bit one, or when two entries' local records and data overlap
// (one stored body listed many times over).
Result<std::vector<RawEntryName>> read_raw_entry_names(std::span<const std::uint8_t> archive);

}  // namespace orlune
