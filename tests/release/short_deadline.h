#pragma once
// Deadlines for the release tests' own transfers.

#include <chrono>

#include "orlune/release/http_settings.h"

namespace orlune::testing_support {

// Far below the product's deadlines, so that a transfer left waiting for the
// server to close fails within a second; above what a busy machine needs.
inline HttpSettings short_deadline() {
    using namespace std::chrono_literals;
    HttpSettings settings;
    settings.overall_deadline = 1s;
    settings.connect_deadline = 1s;
    return settings;
}

}  // namespace orlune::testing_support
