#include "orlune/release/verify.h"

namespace orlune {

const ReleaseKey& built_in_release_key() {
    static constexpr ReleaseKey kKey = {
#include "release_key_bytes.inc"
    };
    return kKey;
}

}  // namespace orlune
