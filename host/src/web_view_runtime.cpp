#include "orlune/host/web_view_runtime.h"

#include <mutex>

namespace orlune::host {
namespace {

struct Recorded {
    std::mutex mutex;
    std::string description;
};

Recorded& recorded() {
    static Recorded value;
    return value;
}

}  // namespace

void record_web_view_runtime(std::string description) {
    std::lock_guard lock(recorded().mutex);
    recorded().description = std::move(description);
}

std::string web_view_runtime() {
    std::lock_guard lock(recorded().mutex);
    return recorded().description;
}

}  // namespace orlune::host
