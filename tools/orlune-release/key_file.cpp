#include "key_file.h"

#include <sodium.h>

#include <fstream>
#include <sstream>

namespace orlune::release_tool {
namespace {

constexpr std::string_view kHeader =
    "# Orlune release signing key (Ed25519). The seed is the private key: keep it secret.\n";

bool from_hex(std::string_view hex, std::array<std::uint8_t, 32>& out) {
    std::size_t length = 0;
    return hex.size() == 64 &&
           sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &length,
                          nullptr) == 0 &&
           length == 32;
}

std::array<std::uint8_t, 32> public_key_of(const std::array<std::uint8_t, 32>& seed) {
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret{};
    crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data());
    sodium_memzero(secret.data(), secret.size());
    return public_key;
}

}  // namespace

std::string to_hex(const std::array<std::uint8_t, 32>& bytes) {
    std::string hex(65, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

std::array<std::uint8_t, 64> sign_detached(const SigningKey& key,
                                           std::span<const std::uint8_t> message) {
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret{};
    crypto_sign_seed_keypair(public_key.data(), secret.data(), key.seed.data());
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());
    sodium_memzero(secret.data(), secret.size());
    return signature;
}

SigningKey generate_key() {
    SigningKey key;
    randombytes_buf(key.seed.data(), key.seed.size());
    key.public_key = public_key_of(key.seed);
    return key;
}

Result<void> write_key_file(const std::filesystem::path& path, const SigningKey& key) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(path, error)) return fail(path.string() + ": already exists; not replaced");
    {
        // Create it empty and restrict it before the secret goes in.
        std::ofstream create(path, std::ios::binary);
        if (!create) return fail(path.string() + ": cannot create the file");
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    error);
    if (error) {
        fs::remove(path, error);
        return fail(path.string() + ": cannot restrict the file to its owner");
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << kHeader << "seed " << to_hex(key.seed) << "\npublic " << to_hex(key.public_key) << "\n";
    out.close();
    if (!out) return fail(path.string() + ": cannot write the key");
    return {};
}

Result<SigningKey> read_key_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(path.string() + ": cannot read the key file");
    SigningKey key;
    bool has_seed = false, has_public = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        std::istringstream fields(line);
        std::string name, value, extra;
        fields >> name >> value;
        if (fields >> extra) return fail(path.string() + ": unexpected text after " + name);
        if (name == "seed" && !has_seed && from_hex(value, key.seed)) {
            has_seed = true;
        } else if (name == "public" && !has_public && from_hex(value, key.public_key)) {
            has_public = true;
        } else {
            return fail(path.string() + ": not a key file line: " + name);
        }
    }
    if (!has_seed || !has_public)
        return fail(path.string() + ": the seed or the public key is missing");
    if (public_key_of(key.seed) != key.public_key)
        return fail(path.string() + ": the public key does not belong to the seed");
    return key;
}

}  // namespace orlune::release_tool
