#include <gtest/gtest.h>
#include <sodium.h>

#include "orlune/release/ed25519.h"
#include "signing.h"

namespace orlune {
namespace {

using testing_support::bytes_of;
using testing_support::from_hex;
using testing_support::key_pair_from_seed;
using testing_support::KeyPair;

Ed25519Point point_from_hex(std::string_view hex) {
    const auto bytes = from_hex(hex);
    Ed25519Point point{};
    std::copy(bytes.begin(), bytes.end(), point.begin());
    return point;
}

Ed25519Signature signature_from_hex(std::string_view hex) {
    const auto bytes = from_hex(hex);
    Ed25519Signature signature{};
    std::copy(bytes.begin(), bytes.end(), signature.begin());
    return signature;
}

struct RfcVector {
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const RfcVector kRfcVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519Verify, AcceptsTheRfc8032VectorsAndRejectsAnyChange) {
    for (const auto& v : kRfcVectors) {
        SCOPED_TRACE(v.public_key);
        const auto key = point_from_hex(v.public_key);
        const auto message = from_hex(v.message);
        auto signature = signature_from_hex(v.signature);
        // The vector's key and signature are what the seed produces.
        const KeyPair pair = key_pair_from_seed(v.seed);
        EXPECT_EQ(pair.public_key, key);
        EXPECT_EQ(testing_support::sign_bytes(pair, message), signature);

        EXPECT_TRUE(ed25519_verify_strict(signature, message, key));
        auto other_message = message;
        other_message.push_back(0);
        EXPECT_FALSE(ed25519_verify_strict(signature, other_message, key));
        signature[5] ^= 1;
        EXPECT_FALSE(ed25519_verify_strict(signature, message, key));
    }
}

// L, little-endian, for forging scalars.
const char* const kGroupOrderHex =
    "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";
const char* const kIdentity = "0100000000000000000000000000000000000000000000000000000000000000";

std::array<std::uint8_t, 32> add_le(std::span<const std::uint8_t> a,
                                    std::span<const std::uint8_t> b) {
    std::array<std::uint8_t, 32> sum{};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned v = a[i] + b[i] + carry;
        sum[i] = static_cast<std::uint8_t>(v);
        carry = v >> 8;
    }
    return sum;
}

// k = SHA-512(R || A || M) mod L
std::array<std::uint8_t, 32> challenge(std::span<const std::uint8_t> r,
                                       std::span<const std::uint8_t> a,
                                       std::span<const std::uint8_t> message) {
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, r.data(), 32);
    crypto_hash_sha512_update(&state, a.data(), 32);
    crypto_hash_sha512_update(&state, message.data(), message.size());
    std::array<std::uint8_t, 64> wide{};
    crypto_hash_sha512_final(&state, wide.data());
    std::array<std::uint8_t, 32> k{};
    crypto_core_ed25519_scalar_reduce(k.data(), wide.data());
    return k;
}

// The clamped secret scalar a of a seed, reduced mod L.
std::array<std::uint8_t, 32> secret_scalar(std::string_view seed_hex) {
    const auto seed = from_hex(seed_hex);
    std::array<std::uint8_t, 64> h{};
    crypto_hash_sha512(h.data(), seed.data(), seed.size());
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
    std::array<std::uint8_t, 64> wide{};
    std::copy_n(h.begin(), 32, wide.begin());
    std::array<std::uint8_t, 32> a{};
    crypto_core_ed25519_scalar_reduce(a.data(), wide.data());
    return a;
}

struct RuleVector {
    const char* rule;
    Ed25519Signature signature;
    Ed25519Point key;
};

// Signatures that satisfy the cofactorless equation, or would with a lax
// reading of the scalar, but break one acceptance rule each.
std::vector<RuleVector> rule_vectors(std::span<const std::uint8_t> message) {
    const KeyPair dev = key_pair_from_seed(testing_support::kDevSeedHex);
    std::vector<RuleVector> out;

    // S + L: still satisfies the equation modulo L, but S is not below L.
    Ed25519Signature s_plus_l = testing_support::sign_bytes(dev, message);
    const auto l = from_hex(kGroupOrderHex);
    const auto sum = add_le(std::span(s_plus_l).subspan(32, 32), l);
    std::copy(sum.begin(), sum.end(), s_plus_l.begin() + 32);
    out.push_back({"S + L", s_plus_l, dev.public_key});

    // R = the neutral element (small order), S = k a: [S]B - [k]A = 0 = R holds.
    {
        Ed25519Signature sig{};
        const auto r = point_from_hex(kIdentity);
        std::copy(r.begin(), r.end(), sig.begin());
        const auto k = challenge(r, dev.public_key, message);
        const auto a = secret_scalar(testing_support::kDevSeedHex);
        std::array<std::uint8_t, 32> s{};
        crypto_core_ed25519_scalar_mul(s.data(), k.data(), a.data());
        std::copy(s.begin(), s.end(), sig.begin() + 32);
        out.push_back({"small-order R", sig, dev.public_key});
    }

    // Key = the neutral element (small order): [k]A = 0, so R = [r]B, S = r verifies.
    {
        Ed25519Signature sig{};
        std::array<std::uint8_t, 32> r_scalar{};
        r_scalar[0] = 7;
        std::array<std::uint8_t, 32> r_point{};
        EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(r_point.data(), r_scalar.data()), 0);
        std::copy(r_point.begin(), r_point.end(), sig.begin());
        std::copy(r_scalar.begin(), r_scalar.end(), sig.begin() + 32);
        out.push_back({"small-order key", sig, point_from_hex(kIdentity)});
    }

    // R with y = p: not a canonical encoding, so R does not decode.
    {
        Ed25519Signature sig = testing_support::sign_bytes(dev, message);
        const auto p = from_hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
        std::copy(p.begin(), p.end(), sig.begin());
        out.push_back({"R not decodable", sig, dev.public_key});
    }
    return out;
}

TEST(Ed25519Verify, RejectsEachRuleBreach) {
    const auto message = bytes_of("a digest text stands here");
    for (const auto& v : rule_vectors(message)) {
        SCOPED_TRACE(v.rule);
        EXPECT_FALSE(ed25519_verify_strict(v.signature, message, v.key));
        // libsodium on its own rejects these as well.
        EXPECT_NE(crypto_sign_verify_detached(v.signature.data(), message.data(), message.size(),
                                              v.key.data()),
                  0);
    }
}

TEST(Ed25519Verify, ForgedVectorsSatisfyTheEquationWithoutTheRuleChecks) {
    // Guards the vectors above: with the rule checks out of the way each one
    // would pass, so the rejection really comes from the rule.
    const auto message = bytes_of("a digest text stands here");
    const auto vectors = rule_vectors(message);
    // S + L reduces to the genuine S.
    std::array<std::uint8_t, 64> wide{};
    std::copy_n(vectors[0].signature.begin() + 32, 32, wide.begin());
    std::array<std::uint8_t, 32> reduced{};
    crypto_core_ed25519_scalar_reduce(reduced.data(), wide.data());
    const auto genuine =
        testing_support::sign_bytes(key_pair_from_seed(testing_support::kDevSeedHex), message);
    EXPECT_TRUE(std::equal(reduced.begin(), reduced.end(), genuine.begin() + 32));
    // Small-order R: [S]B equals [k]A.
    for (std::size_t i : {1u, 2u}) {
        const auto& v = vectors[i];
        std::array<std::uint8_t, 32> sb{}, ka{};
        ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(sb.data(), v.signature.data() + 32), 0);
        const auto k = challenge(std::span(v.signature).first(32), v.key, message);
        if (i == 1) {
            ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(ka.data(), k.data(), v.key.data()), 0);
            EXPECT_EQ(sb, ka);
        } else {
            EXPECT_TRUE(std::equal(sb.begin(), sb.end(), v.signature.begin()));
        }
    }
}

TEST(Ed25519Points, DecodesCanonicalPointsOnly) {
    struct Case {
        const char* name;
        const char* hex;
        bool decodes;
        bool small_order;
    };
    const Case cases[] = {
        {"base point", "5866666666666666666666666666666666666666666666666666666666666666", true,
         false},
        {"development key", "37bad4ee90fc3da076f2b7714e80861519970d87c4fc96289022117e9311d2e9",
         true, false},
        {"neutral element", kIdentity, true, true},
        {"order 2 (y = -1)", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         true, true},
        {"order 4 (y = 0)", "0000000000000000000000000000000000000000000000000000000000000000",
         true, true},
        {"order 4, other x", "0000000000000000000000000000000000000000000000000000000000000080",
         true, true},
        {"order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", true, true},
        {"order 8, other y", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
         true, true},
        {"y = p (not reduced)", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         false, false},
        {"y = 2^255 - 1", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false,
         false},
        {"negative zero x", "0100000000000000000000000000000000000000000000000000000000000080",
         false, false},
        {"y = 2, not on the curve",
         "0200000000000000000000000000000000000000000000000000000000000000", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto point = point_from_hex(c.hex);
        EXPECT_EQ(decode_ed25519_point(point).ok(), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(ed25519_point_has_small_order(point), c.small_order);
        }
    }
}

TEST(Ed25519Scalar, IsCanonicalBelowTheGroupOrderOnly) {
    const auto l = from_hex(kGroupOrderHex);
    std::array<std::uint8_t, 32> s{};
    std::copy(l.begin(), l.end(), s.begin());
    EXPECT_FALSE(ed25519_scalar_is_canonical(s));  // L
    s[0] -= 1;
    EXPECT_TRUE(ed25519_scalar_is_canonical(s));  // L - 1
    s[0] += 2;
    EXPECT_FALSE(ed25519_scalar_is_canonical(s));  // L + 1
    std::array<std::uint8_t, 32> top{};
    top[31] = 0x80;
    EXPECT_FALSE(ed25519_scalar_is_canonical(top));
    EXPECT_TRUE(ed25519_scalar_is_canonical(std::array<std::uint8_t, 32>{}));
}

}  // namespace
}  // namespace orlune
