#pragma once
// SHA-256 of a package as the text the release signature covers.

#include <cstdint>
#include <span>
#include <string>

namespace orlune {

// 64 lower-case hexadecimal digits, high half of each byte first.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace orlune
