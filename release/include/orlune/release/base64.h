#pragma once
// Strict Base64 (standard alphabet, canonical "=" padding, no white space).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orlune/common/result.h"

namespace orlune {

// The error is the decoder's description: "Invalid symbol 10, offset 44.",
// "Invalid input length: 5", "Invalid last symbol 66, offset 2." or "Invalid padding".
// Offsets count bytes from the start of `text`.
Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace orlune
