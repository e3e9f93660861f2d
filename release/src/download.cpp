#include "orlune/release/download.h"

#include <memory>
#include <optional>

#include "curl_transfer.h"
#include "download_log.h"

namespace orlune {
namespace {

constexpr std::string_view kFailedPrefix = "Download failed: ";
constexpr std::string_view kInterruptedPrefix = "Download interrupted: ";

}  // namespace

std::uint64_t built_in_package_size_limit() {
    return ORLUNE_MAX_PACKAGE_BYTES;
}

Result<DownloadedPackage> download_package(std::string_view url, const DownloadProgress& progress) {
    return download_package(url, progress, package_http_settings());
}

Result<DownloadedPackage> download_package(std::string_view url, const DownloadProgress& progress,
                                           const HttpSettings& settings) {
    return download_package(url, progress, settings, built_in_package_size_limit());
}

Result<DownloadedPackage> download_package(std::string_view url, const DownloadProgress& progress,
                                           const HttpSettings& settings, std::uint64_t size_limit,
                                           RunLog& log) {
    std::unique_ptr<PackageCollector> collector;
    DownloadLog download_log(log, url);
    TransferHandlers handlers;
    handlers.log = &log;
    handlers.on_head = [&](const ResponseHead& head) {
        // A decoded body no longer has the declared length.
        const auto declared = head.body_decoded ? std::nullopt : head.declared_length;
        download_log.declared(declared);
        if (declared && *declared > size_limit) {
            handlers.stop_text = package_too_large_text(size_limit);
            return false;  // refused before a byte of it is read
        }
        collector = std::make_unique<PackageCollector>(declared, progress, size_limit);
        return true;
    };
    handlers.on_body = [&](std::span<const std::uint8_t> read) {
        if (!collector)
            collector = std::make_unique<PackageCollector>(std::nullopt, progress, size_limit);
        if (collector->append(read)) {
            download_log.received(collector->received());
            return true;
        }
        handlers.stop_text = collector->failure();
        return false;
    };
    const TransferOutcome outcome = http_get(url, settings, handlers);
    const std::uint64_t received = collector ? collector->received() : 0;
    switch (outcome.status) {
        case TransferStatus::unreachable:
            download_log.stopped(received);
            return fail(std::string(kFailedPrefix) + outcome.description);
        case TransferStatus::body_failed:
            download_log.stopped(received);
            return fail(std::string(kInterruptedPrefix) + outcome.description);
        case TransferStatus::complete:
            break;
    }
    download_log.finished(received);
    if (!collector)
        collector = std::make_unique<PackageCollector>(std::nullopt, progress, size_limit);
    auto collected = std::move(*collector).take();
    return DownloadedPackage{std::move(collected.bytes), std::move(collected.digest_text)};
}

}  // namespace orlune
