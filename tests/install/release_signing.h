#pragma once
// Signs test packages the way the release side does: Ed25519 with the
// development key over the 64 lower-case hex digits of the package's SHA-256,
// Base64 with padding. The development key is the build's default release key.

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orlune::testing_support {

inline constexpr std::string_view kDevelopmentSeedHex =
    "89a4285fb907be3a06300b81e7d8c691bb70dc42639f5bc4b0155f3d12202ec6";

inline std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

// The manifest's `sig` for a package.
inline std::string release_signature(std::string_view package) {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    std::array<unsigned char, 32> seed{};
    sodium_hex2bin(seed.data(), seed.size(), kDevelopmentSeedHex.data(), kDevelopmentSeedHex.size(),
                   nullptr, nullptr, nullptr);
    std::array<unsigned char, 32> public_key{};
    std::array<unsigned char, 64> secret_key{};
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
    const std::string digest = sha256_hex(package);
    std::array<unsigned char, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(digest.data()), digest.size(),
                         secret_key.data());
    std::string base64(sodium_base64_encoded_len(64, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(base64.data(), base64.size(), signature.data(), signature.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    base64.resize(base64.find('\0'));
    return base64;
}

}  // namespace orlune::testing_support
