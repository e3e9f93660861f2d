#include "orlune/release/download.h"

#include <memory>

#include "curl_transfer.h"
#include "orlune/release/download_progress.h"

namespace orlune {
namespace {

constexpr std::string_view kFailedPrefix = "Download failed: ";
constexpr std::string_view kInterruptedPrefix = "Download interrupted: ";

}  // namespace

Result<PackageBytes> download_package(std::string_view url, EventSink& sink) {
    return download_package(url, sink, package_http_settings());
}

Result<PackageBytes> download_package(std::string_view url, EventSink& sink,
                                      const HttpSettings& settings) {
    std::unique_ptr<PackageCollector> collector;
    TransferHandlers handlers;
    handlers.on_head = [&](const ResponseHead& head) {
        // A decoded body no longer has the declared length.
        collector = std::make_unique<PackageCollector>(
            head.body_decoded ? std::nullopt : head.declared_length, sink);
    };
    handlers.on_body = [&](std::span<const std::uint8_t> read) {
        if (!collector) collector = std::make_unique<PackageCollector>(std::nullopt, sink);
        return collector->append(read);
    };
    const TransferOutcome outcome = http_get(url, settings, handlers, kOutOfMemoryText);
    switch (outcome.status) {
        case TransferStatus::unreachable:
            return fail(std::string(kFailedPrefix) + outcome.description);
        case TransferStatus::body_failed:
            return fail(std::string(kInterruptedPrefix) + outcome.description);
        case TransferStatus::complete:
            break;
    }
    if (!collector) return PackageBytes{};
    return std::move(*collector).take();
}

}  // namespace orlune
