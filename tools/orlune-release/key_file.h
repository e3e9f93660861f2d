#pragma once
// The signing key file: the Ed25519 seed and its public key as hexadecimal,
// one per line, with comment lines starting with "#".

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "orlune/common/result.h"

namespace orlune::release_tool {

struct SigningKey {
    std::array<std::uint8_t, 32> seed{};
    std::array<std::uint8_t, 32> public_key{};
};

std::string to_hex(const std::array<std::uint8_t, 32>& bytes);

SigningKey generate_key();

// Writes a new key file readable and writable by its owner only; refuses to
// replace an existing file.
Result<void> write_key_file(const std::filesystem::path& path, const SigningKey& key);

// The Ed25519 signature of `message` with the key; the expanded secret is
// wiped before this returns.
std::array<std::uint8_t, 64> sign_detached(const SigningKey& key,
                                           std::span<const std::uint8_t> message);

// Reads a key file and checks that its public key belongs to its seed.
Result<SigningKey> read_key_file(const std::filesystem::path& path);

}  // namespace orlune::release_tool
