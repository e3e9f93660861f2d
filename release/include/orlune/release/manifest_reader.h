#pragma once
// The strict reader of the manifest document.

#include <cstddef>
#include <string_view>

#include "orlune/common/result.h"
#include "orlune/release/manifest.h"

namespace orlune {

// A manifest is a few hundred bytes; a body past this is refused unread.
inline constexpr std::size_t kManifestBodyLimit = 1024 * 1024;

// One JSON object, then only white space; "url", "sha256", "sig" and "version"
// at most once each and strings only; "url" and "sig" required; other members
// skipped whatever they hold. The error is "Failed to read JSON: " and a
// description naming the key where there is one, ending with the line and column.
Result<Manifest> read_manifest(std::string_view body);

// "Failed to read JSON: " + what + " at line L, column C", the position being
// `offset` bytes into `text` (lines and columns count from 1).
Error json_read_error(std::string_view what, std::string_view text, std::size_t offset);

}  // namespace orlune
