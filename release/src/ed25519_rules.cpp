#include <sodium.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <stdexcept>

#include "bignum.h"
#include "orlune/release/ed25519.h"

// Point decoding and the small-order test are done here in plain modular
// arithmetic so that every acceptance rule is checked explicitly, whatever the
// signature library in use happens to enforce. Speed does not matter: two
// points are checked per installation.
namespace orlune {
namespace {

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::array<std::uint8_t, 32> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

struct AffinePoint {
    Bignum x;
    Bignum y;
};

// Arithmetic modulo p = 2^255 - 19 on the twisted Edwards curve -x^2 + y^2 = 1 + d x^2 y^2.
class Curve {
public:
    Curve() : ctx_(BN_CTX_new()), p_(new_bignum()), d_(new_bignum()), sqrt_m1_(new_bignum()) {
        if (!ctx_ || !p_ || !d_ || !sqrt_m1_) throw std::bad_alloc();
        // p = 2^255 - 19
        check(BN_set_bit(p_.get(), 255));
        check(BN_sub_word(p_.get(), 19));
        // d = -121665 / 121666
        Bignum num = from_word(121665), den = from_word(121666);
        check(BN_mod_sub(num.get(), p_.get(), num.get(), p_.get(), ctx_.get()));
        Bignum inv = new_bignum();
        check(BN_mod_inverse(inv.get(), den.get(), p_.get(), ctx_.get()) != nullptr);
        check(BN_mod_mul(d_.get(), num.get(), inv.get(), p_.get(), ctx_.get()));
        // sqrt(-1) = 2^((p-1)/4)
        Bignum exponent = copy(p_.get());
        check(BN_sub_word(exponent.get(), 1));
        check(BN_rshift(exponent.get(), exponent.get(), 2));
        Bignum two = from_word(2);
        check(BN_mod_exp(sqrt_m1_.get(), two.get(), exponent.get(), p_.get(), ctx_.get()));
    }

    // RFC 8032, section 5.1.3.
    Result<AffinePoint> decode(const Ed25519Point& encoded) {
        std::array<std::uint8_t, 32> y_bytes = encoded;
        const bool x_odd = (y_bytes[31] & 0x80) != 0;
        y_bytes[31] &= 0x7F;
        Bignum y = new_bignum();
        check(BN_lebin2bn(y_bytes.data(), 32, y.get()) != nullptr);
        if (BN_cmp(y.get(), p_.get()) >= 0) return fail("y coordinate is not reduced");

        Bignum y2 = mul(y.get(), y.get());
        Bignum u = copy(y2.get());
        check(BN_mod_sub(u.get(), y2.get(), BN_value_one(), p_.get(), ctx_.get()));
        Bignum v = mul(d_.get(), y2.get());
        check(BN_mod_add(v.get(), v.get(), BN_value_one(), p_.get(), ctx_.get()));

        // x = u v^3 (u v^7)^((p-5)/8)
        Bignum v3 = mul(mul(v.get(), v.get()).get(), v.get());
        Bignum v7 = mul(mul(v3.get(), v3.get()).get(), v.get());
        Bignum exponent = copy(p_.get());
        check(BN_sub_word(exponent.get(), 5));
        check(BN_rshift(exponent.get(), exponent.get(), 3));
        Bignum power = new_bignum();
        check(BN_mod_exp(power.get(), mul(u.get(), v7.get()).get(), exponent.get(), p_.get(),
                         ctx_.get()));
        Bignum x = mul(mul(u.get(), v3.get()).get(), power.get());

        Bignum vx2 = mul(v.get(), mul(x.get(), x.get()).get());
        Bignum minus_u = new_bignum();
        check(BN_mod_sub(minus_u.get(), p_.get(), u.get(), p_.get(), ctx_.get()));
        if (BN_cmp(vx2.get(), u.get()) == 0) {
            // x is a root
        } else if (BN_cmp(vx2.get(), minus_u.get()) == 0) {
            x = mul(x.get(), sqrt_m1_.get());
        } else {
            return fail("point is not on the curve");
        }
        if (BN_is_zero(x.get()) && x_odd) return fail("point encodes a negative zero x coordinate");
        if (BN_is_odd(x.get()) != x_odd) check(BN_sub(x.get(), p_.get(), x.get()));
        return AffinePoint{std::move(x), std::move(y)};
    }

    // Complete addition law (d is not a square), so doubling needs no special case.
    AffinePoint add(const AffinePoint& a, const AffinePoint& b) {
        Bignum x1y2 = mul(a.x.get(), b.y.get());
        Bignum y1x2 = mul(a.y.get(), b.x.get());
        Bignum y1y2 = mul(a.y.get(), b.y.get());
        Bignum x1x2 = mul(a.x.get(), b.x.get());
        Bignum t = mul(d_.get(), mul(x1x2.get(), y1y2.get()).get());
        Bignum x_num = new_bignum(), y_num = new_bignum(), x_den = new_bignum(),
               y_den = new_bignum();
        check(BN_mod_add(x_num.get(), x1y2.get(), y1x2.get(), p_.get(), ctx_.get()));
        check(BN_mod_add(y_num.get(), y1y2.get(), x1x2.get(), p_.get(), ctx_.get()));
        check(BN_mod_add(x_den.get(), BN_value_one(), t.get(), p_.get(), ctx_.get()));
        check(BN_mod_sub(y_den.get(), BN_value_one(), t.get(), p_.get(), ctx_.get()));
        return AffinePoint{divide(x_num.get(), x_den.get()), divide(y_num.get(), y_den.get())};
    }

    static bool is_neutral(const AffinePoint& point) {
        return BN_is_zero(point.x.get()) && BN_is_one(point.y.get());
    }

private:
    static void check(int ok) {
        if (!ok) throw std::runtime_error("big number arithmetic failed");
    }
    static Bignum from_word(unsigned long w) {
        Bignum n = new_bignum();
        check(n && BN_set_word(n.get(), w));
        return n;
    }
    static Bignum copy(const BIGNUM* from) {
        Bignum n(BN_dup(from));
        check(n != nullptr);
        return n;
    }
    Bignum mul(const BIGNUM* a, const BIGNUM* b) {
        Bignum r = new_bignum();
        check(r && BN_mod_mul(r.get(), a, b, p_.get(), ctx_.get()));
        return r;
    }
    Bignum divide(const BIGNUM* a, const BIGNUM* b) {
        Bignum inv = new_bignum();
        check(inv && BN_mod_inverse(inv.get(), b, p_.get(), ctx_.get()) != nullptr);
        return mul(a, inv.get());
    }

    BignumContext ctx_;
    Bignum p_, d_, sqrt_m1_;
};

// Arithmetic failures only come from allocation; they count as "not valid".
template <typename F>
auto guarded(F&& f, decltype(f()) on_failure) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception&) {
        return on_failure;
    }
}

// Small order: eight times the point is the neutral element.
bool has_small_order(Curve& curve, AffinePoint p) {
    for (int i = 0; i < 3; ++i) p = curve.add(p, p);
    return Curve::is_neutral(p);
}

}  // namespace

Result<void> decode_ed25519_point(const Ed25519Point& encoded) {
    return guarded(
        [&]() -> Result<void> {
            Curve curve;
            auto point = curve.decode(encoded);
            if (!point) return Error{point.error()};
            return {};
        },
        Result<void>(fail("point could not be checked")));
}

bool ed25519_point_has_small_order(const Ed25519Point& encoded) {
    return guarded(
        [&] {
            Curve curve;
            auto point = curve.decode(encoded);
            return point && has_small_order(curve, std::move(*point));
        },
        true);
}

bool ed25519_scalar_is_canonical(std::span<const std::uint8_t, 32> s) {
    for (std::size_t i = 32; i-- > 0;) {
        if (s[i] < kGroupOrder[i]) return true;
        if (s[i] > kGroupOrder[i]) return false;
    }
    return false;  // equal to L
}

bool ed25519_verify_strict(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                           const Ed25519Point& public_key) {
    Ed25519Point r;
    std::copy_n(signature.begin(), 32, r.begin());
    const std::span<const std::uint8_t, 32> s(signature.data() + 32, 32);
    if (!ed25519_scalar_is_canonical(s)) return false;
    // Both R and the key must decode and must not be of small order; one
    // curve serves both, and each point is decoded once.
    const bool points_usable = guarded(
        [&] {
            Curve curve;
            const Ed25519Point* const points[] = {&r, &public_key};
            for (const Ed25519Point* encoded : points) {
                auto point = curve.decode(*encoded);
                if (!point || has_small_order(curve, std::move(*point))) return false;
            }
            return true;
        },
        false);
    if (!points_usable) return false;

    static std::once_flag sodium_ready;
    static bool sodium_ok = false;
    std::call_once(sodium_ready, [] { sodium_ok = sodium_init() >= 0; });
    if (!sodium_ok) return false;
    // libsodium checks [S]B - [k]A against the bytes of R, without the cofactor.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       public_key.data()) == 0;
}

}  // namespace orlune
