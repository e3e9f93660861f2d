#pragma once
// Ed25519 verification with the strict acceptance rules of release signatures:
// S below the group order, R a decodable point, neither R nor the public key of
// small order, and the equation [S]B = R + [k]A without the cofactor.

#include <array>
#include <cstdint>
#include <span>

#include "orlune/common/result.h"

namespace orlune {

using Ed25519Point = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// Success when the encoding decompresses to a curve point (canonical y, x
// recoverable, no negative zero); otherwise a description of the fault.
Result<void> decode_ed25519_point(const Ed25519Point& encoded);

// True when [8]P is the neutral element. Only for decodable points.
bool ed25519_point_has_small_order(const Ed25519Point& encoded);

// True when S, read little-endian, is below the group order L.
bool ed25519_scalar_is_canonical(std::span<const std::uint8_t, 32> s);

bool ed25519_verify_strict(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                           const Ed25519Point& public_key);

}  // namespace orlune
