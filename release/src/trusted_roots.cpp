#include "trusted_roots.h"

namespace orlune {

namespace {
// Ends with a zero byte that is not part of the PEM text.
constexpr unsigned char kRoots[] = {
#include "trusted_roots_bytes.inc"
};
}  // namespace

std::string_view built_in_trusted_roots_pem() {
    return {reinterpret_cast<const char*>(kRoots), sizeof(kRoots) - 1};
}

}  // namespace orlune
