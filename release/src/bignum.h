#pragma once
// Owners for OpenSSL big numbers, used for the point checks of Ed25519.

#include <openssl/bn.h>

#include <memory>

namespace orlune {

struct BignumFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
struct BignumContextFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;
using BignumContext = std::unique_ptr<BN_CTX, BignumContextFree>;

inline Bignum new_bignum() {
    return Bignum(BN_new());
}

}  // namespace orlune
