#include <gtest/gtest.h>

#include <algorithm>

#include "orlune/release/base64.h"
#include "orlune/release/digest.h"
#include "orlune/release/verify.h"
#include "recording_log.h"
#include "signing.h"

namespace orlune {
namespace {

using testing_support::bytes_of;
using testing_support::key_pair_from_seed;
using testing_support::sign_bytes;
using testing_support::sign_text;

constexpr std::string_view kIntegrity = "Downloaded file failed its integrity check.";
constexpr std::string_view kRejected =
    "Signature verification failed \u2014 refusing to install (rejected).";

TEST(Sha256Hex, MatchesKnownDigests) {
    EXPECT_EQ(sha256_hex(bytes_of("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string million(1'000'000, 'a');
    EXPECT_EQ(sha256_hex(bytes_of(million)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(RejectionText, IsTheExactSentence) {
    EXPECT_EQ(kRejected.size(), 65u);  // 63 characters, the dash taking three bytes
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; });
    return text;
}

class VerifyPackage : public ::testing::Test {
protected:
    const testing_support::KeyPair dev = key_pair_from_seed(testing_support::kDevSeedHex);
    const testing_support::KeyPair other =
        key_pair_from_seed("0101010101010101010101010101010101010101010101010101010101010101");
    const std::string package = std::string("PK\x03\x04", 4) + "a small release package";
    const std::string digest = sha256_hex(bytes_of(package));
    const std::string good_sig = encode_base64(sign_text(dev, digest));

    ReleaseKey key() const { return dev.public_key; }
};

TEST_F(VerifyPackage, AppliesTheChecksInOrder) {
    const std::string other_digest = sha256_hex(bytes_of("another file"));
    std::string split = good_sig;
    split.insert(44, "\n");
    std::string url_safe = good_sig;
    url_safe[10] = '-';
    const std::array<std::uint8_t, 63> short_sig{};
    const std::array<std::uint8_t, 65> long_sig{};
    std::vector<std::uint8_t> raw_digest(32);
    for (std::size_t i = 0; i < 32; ++i)
        raw_digest[i] = static_cast<std::uint8_t>(std::stoi(digest.substr(2 * i, 2), nullptr, 16));

    struct Case {
        const char* name;
        std::string sha256;
        std::string sig;
        std::string expected_error;  // empty: accepted
    };
    const Case cases[] = {
        {"digest and signature good", digest, good_sig, ""},
        {"no digest, signature good", "", good_sig, ""},
        {"digest in upper case", upper(digest), good_sig, ""},
        {"digest followed by a newline", digest + "\n", good_sig, std::string(kIntegrity)},
        {"digest with a prefix", "0x" + digest, good_sig, std::string(kIntegrity)},
        {"digest of another file, signature malformed", other_digest, "!!",
         std::string(kIntegrity)},
        {"signature with a trailing newline", digest, good_sig + "\n", ""},
        {"signature with leading spaces", digest, "   " + good_sig, ""},
        {"signature in Unicode white space", digest, "\u3000\u00a0" + good_sig + "\u2029", ""},
        {"signature split over two lines", digest, split,
         "Signature is not valid base64: Invalid symbol 10, offset 44."},
        {"signature without its padding", digest, good_sig.substr(0, 86),
         "Signature is not valid base64: Invalid padding"},
        {"signature in the URL-safe alphabet", digest, url_safe,
         "Signature is not valid base64: Invalid symbol 45, offset 10."},
        {"signature of 63 bytes", digest, encode_base64(short_sig),
         "Signature malformed: signature error"},
        {"signature of 65 bytes", digest, encode_base64(long_sig),
         "Signature malformed: signature error"},
        {"empty signature", digest, "", "Signature malformed: signature error"},
        {"signature over the raw digest bytes", digest, encode_base64(sign_bytes(dev, raw_digest)),
         std::string(kRejected)},
        {"signature over the package bytes", digest, encode_base64(sign_text(dev, package)),
         std::string(kRejected)},
        {"signature over the upper-case digest text", "",
         encode_base64(sign_text(dev, upper(digest))), std::string(kRejected)},
        {"signature by another key", digest, encode_base64(sign_text(other, digest)),
         std::string(kRejected)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = verify_package(bytes_of(package), c.sha256, c.sig, key());
        if (c.expected_error.empty()) {
            EXPECT_TRUE(result.ok()) << result.error();
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.expected_error);
        }
    }
}

TEST_F(VerifyPackage, RejectsScalarIncreasedByTheGroupOrder) {
    auto signature = sign_text(dev, digest);
    // S + L, little-endian; S < L < 2^253 so no carry leaves the 32 bytes.
    const auto l = testing_support::from_hex(
        "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned v = signature[32 + i] + l[i] + carry;
        signature[32 + i] = static_cast<std::uint8_t>(v);
        carry = v >> 8;
    }
    const auto result = verify_package(bytes_of(package), digest, encode_base64(signature), key());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kRejected);
}

TEST_F(VerifyPackage, ReportsAnUndecodableReleaseKeyBeforeTheSignature) {
    const char* const keys[] = {
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "0100000000000000000000000000000000000000000000000000000000000080",
    };
    for (const char* hex : keys) {
        SCOPED_TRACE(hex);
        ReleaseKey bad{};
        const auto bytes = testing_support::from_hex(hex);
        std::copy(bytes.begin(), bytes.end(), bad.begin());
        const auto result = verify_package(bytes_of(package), digest, "not base64!", bad);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().starts_with("Release key invalid: ")) << result.error();
    }
    // The digest comes first even then.
    ReleaseKey bad{};
    bad.fill(0xff);
    bad[31] = 0x7f;
    const auto result = verify_package(bytes_of(package), "00", good_sig, bad);
    EXPECT_EQ(result.error(), kIntegrity);
}

// The log names the digests and the one check that refused the package.
TEST_F(VerifyPackage, LogsTheDigestsAndWhichCheckRefused) {
    ReleaseKey bad_key{};
    bad_key.fill(0xff);
    bad_key[31] = 0x7f;
    const std::string zeros(64, '0');
    struct Case {
        const char* name;
        std::string sha256;
        std::string sig;
        const ReleaseKey* release_key;
        std::vector<std::string> lines;
    };
    const ReleaseKey good_key = key();
    const std::string matches = "verification: SHA-256 " + digest + " as the manifest says";
    const Case cases[] = {
        {"passes",
         digest,
         good_sig,
         &good_key,
         {matches, "verification: the Ed25519 signature by the release key is valid"}},
        {"no digest in the manifest",
         "",
         good_sig,
         &good_key,
         {"verification: the manifest names no SHA-256; computed " + digest,
          "verification: the Ed25519 signature by the release key is valid"}},
        {"digest mismatch",
         zeros,
         good_sig,
         &good_key,
         {"verification: SHA-256 expected " + zeros + ", computed " + digest,
          "verification: the SHA-256 check refused the package"}},
        {"release key",
         digest,
         good_sig,
         &bad_key,
         {matches, "verification: the release key check refused the package"}},
        {"Base64",
         digest,
         "not base64!",
         &good_key,
         {matches, "verification: the signature's Base64 check refused the package"}},
        {"length",
         digest,
         "AAAA",
         &good_key,
         {matches, "verification: the signature's length check refused the package"}},
        {"signature",
         digest,
         encode_base64(sign_text(other, digest)),
         &good_key,
         {matches, "verification: the Ed25519 signature check refused the package"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::RecordingLog log;
        (void)verify_package_digest(digest, c.sha256, c.sig, *c.release_key, log);
        EXPECT_EQ(log.lines(), c.lines);
    }
}

TEST_F(VerifyPackage, AcceptsAnEmptyPackageSignedCorrectly) {
    const std::string empty_digest = sha256_hex({});
    EXPECT_TRUE(verify_package({}, "", encode_base64(sign_text(dev, empty_digest)), key()).ok());
}

}  // namespace
}  // namespace orlune

namespace orlune {
namespace {

TEST(BuiltInReleaseKey, HoldsTheBytesOfTheBuildSetting) {
    const auto expected = testing_support::from_hex(ORLUNE_RELEASE_PUBLIC_KEY_HEX);
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), built_in_release_key().begin()));
}

}  // namespace
}  // namespace orlune
