#pragma once
// Digest and signature checks of a downloaded package.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "orlune/common/result.h"
#include "orlune/common/run_log.h"

namespace orlune {

using ReleaseKey = std::array<std::uint8_t, 32>;

// The Ed25519 public key fixed into this build.
const ReleaseKey& built_in_release_key();

// Checks against the built-in release key. Success, or exactly one error text.
// The digest comparison comes first, then the key, the signature's Base64,
// its length and the signature itself.
Result<void> verify_package(std::span<const std::uint8_t> package, std::string_view expected_sha256,
                            std::string_view signature_base64);
Result<void> verify_package(std::span<const std::uint8_t> package, std::string_view expected_sha256,
                            std::string_view signature_base64, const ReleaseKey& key);

// The same checks for a package whose digest text (sha256_hex) was already
// computed, while it arrived. The log gets the expected and computed digests
// on a mismatch, which check refused the package, or that every check passed.
Result<void> verify_package_digest(std::string_view digest_text, std::string_view expected_sha256,
                                   std::string_view signature_base64, RunLog& log = null_run_log());
Result<void> verify_package_digest(std::string_view digest_text, std::string_view expected_sha256,
                                   std::string_view signature_base64, const ReleaseKey& key,
                                   RunLog& log = null_run_log());

}  // namespace orlune
