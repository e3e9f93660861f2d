#include "orlune/release/http_settings.h"

namespace orlune {

HttpSettings manifest_http_settings() {
    return HttpSettings{};
}

HttpSettings package_http_settings() {
    HttpSettings settings;
    settings.overall_deadline.reset();
    settings.stall_limit = std::chrono::milliseconds{60'000};
    return settings;
}

}  // namespace orlune
