#pragma once
// Signing with the development key, for building test manifests.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orlune::testing_support {

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    if (hex.empty()) return {};
    // One spare byte keeps data() valid for a one-digit text, which fails below.
    std::vector<std::uint8_t> out(hex.size() / 2 + 1);
    std::size_t length = 0;
    if (sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &length, nullptr) !=
        0)
        throw std::invalid_argument("bad hex");
    out.resize(length);
    return out;
}

// The development key pair committed under tools/dev-keys.
inline constexpr std::string_view kDevSeedHex =
    "89a4285fb907be3a06300b81e7d8c691bb70dc42639f5bc4b0155f3d12202ec6";
inline constexpr std::string_view kDevPublicHex =
    "37bad4ee90fc3da076f2b7714e80861519970d87c4fc96289022117e9311d2e9";

struct KeyPair {
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret_key{};
};

inline KeyPair key_pair_from_seed(std::string_view seed_hex) {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    const auto seed = from_hex(seed_hex);
    KeyPair pair;
    crypto_sign_seed_keypair(pair.public_key.data(), pair.secret_key.data(), seed.data());
    return pair;
}

inline std::array<std::uint8_t, 64> sign_bytes(const KeyPair& pair,
                                               std::span<const std::uint8_t> message) {
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                         pair.secret_key.data());
    return signature;
}

inline std::array<std::uint8_t, 64> sign_text(const KeyPair& pair, std::string_view text) {
    return sign_bytes(pair,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace orlune::testing_support
