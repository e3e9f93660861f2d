#include "orlune/release/verify.h"

#include <algorithm>

#include "orlune/common/text.h"
#include "orlune/release/base64.h"
#include "orlune/release/digest.h"
#include "orlune/release/ed25519.h"

namespace orlune {
namespace {

constexpr std::string_view kIntegrityFailed = "Downloaded file failed its integrity check.";
constexpr std::string_view kReleaseKeyInvalidPrefix = "Release key invalid: ";
constexpr std::string_view kNotBase64Prefix = "Signature is not valid base64: ";
constexpr std::string_view kSignatureMalformed = "Signature malformed: signature error";
constexpr std::string_view kSignatureRejected =
    "Signature verification failed \u2014 refusing to install (rejected).";

}  // namespace

Result<void> verify_package(std::span<const std::uint8_t> package, std::string_view expected_sha256,
                            std::string_view signature_base64) {
    return verify_package(package, expected_sha256, signature_base64, built_in_release_key());
}

Result<void> verify_package(std::span<const std::uint8_t> package, std::string_view expected_sha256,
                            std::string_view signature_base64, const ReleaseKey& key) {
    return verify_package_digest(sha256_hex(package), expected_sha256, signature_base64, key);
}

Result<void> verify_package_digest(std::string_view digest_text, std::string_view expected_sha256,
                                   std::string_view signature_base64, RunLog& log) {
    return verify_package_digest(digest_text, expected_sha256, signature_base64,
                                 built_in_release_key(), log);
}

Result<void> verify_package_digest(std::string_view digest_text, std::string_view expected_sha256,
                                   std::string_view signature_base64, const ReleaseKey& key,
                                   RunLog& log) {
    const std::string computed(digest_text);
    const auto refused = [&](std::string_view check, std::string text) {
        log.write("verification: the " + std::string(check) + " check refused the package");
        return fail(std::move(text));
    };
    if (expected_sha256.empty()) {
        log.write("verification: the manifest names no SHA-256; computed " + computed);
    } else if (!equals_ignoring_ascii_case(expected_sha256, digest_text)) {
        log.write("verification: SHA-256 expected " + std::string(expected_sha256) + ", computed " +
                  computed);
        return refused("SHA-256", std::string(kIntegrityFailed));
    } else {
        log.write("verification: SHA-256 " + computed + " as the manifest says");
    }

    if (auto decoded = decode_ed25519_point(key); !decoded)
        return refused("release key", std::string(kReleaseKeyInvalidPrefix) + decoded.error());

    auto signature_bytes = decode_base64_strict(trim_unicode_whitespace(signature_base64));
    if (!signature_bytes)
        return refused("signature's Base64",
                       std::string(kNotBase64Prefix) + signature_bytes.error());
    if (signature_bytes->size() != 64)
        return refused("signature's length", std::string(kSignatureMalformed));

    Ed25519Signature signature;
    std::copy(signature_bytes->begin(), signature_bytes->end(), signature.begin());
    const auto* message = reinterpret_cast<const std::uint8_t*>(digest_text.data());
    if (digest_text.size() != 64 ||
        !ed25519_verify_strict(signature, std::span(message, digest_text.size()), key))
        return refused("Ed25519 signature", std::string(kSignatureRejected));
    log.write("verification: the Ed25519 signature by the release key is valid");
    return {};
}

}  // namespace orlune
