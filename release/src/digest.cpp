#include "orlune/release/digest.h"

#include <openssl/evp.h>

#include <array>

namespace orlune {

// OpenSSL's one-shot digest: it uses the CPU's SHA extensions where present,
// which measured faster than libsodium's portable SHA-256 (see bench/).
std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1 ||
        length != 32) {
        return {};  // only on a broken crypto library; never matches a digest or signature
    }
    constexpr char kHex[] = "0123456789abcdef";
    std::string text(64, '0');
    for (std::size_t i = 0; i < 32; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace orlune
