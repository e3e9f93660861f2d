#include <algorithm>
#include <exception>

#include "orlune/platform/memory.h"
#include "orlune/release/download_progress.h"

namespace orlune {

std::uint32_t download_percent(std::uint64_t received, std::optional<std::uint64_t> declared) {
    if (!declared || *declared == 0) return 40;
    if (received >= *declared) return 70;
    // received < declared, so received * 52 / declared < 52; the product is
    // formed in 128 bits so it cannot overflow.
    const auto scaled = static_cast<unsigned __int128>(received) * 52 / *declared;
    return static_cast<std::uint32_t>(18 + scaled);
}

std::string package_too_large_text(std::uint64_t size_limit) {
    return std::string(kTooLargePrefix) + std::to_string(size_limit) + " bytes";
}

PackageCollector::PackageCollector(std::optional<std::uint64_t> declared,
                                   const DownloadProgress& progress, std::uint64_t size_limit)
    : declared_(declared), progress_(progress), size_limit_(size_limit) {
    if (declared_ && *declared_ > 0) {
        try {
            bytes_.reserve(static_cast<std::size_t>(
                std::min({*declared_, size_limit_, kMaxUpFrontReservation})));
            platform::advise_large_buffer(bytes_.data(), bytes_.capacity());
        } catch (const std::exception&) {
            // Not fatal: the buffer grows as the body arrives.
        }
    }
}

bool PackageCollector::append(std::span<const std::uint8_t> read) {
    if (read.size() > size_limit_ - received_) {
        failure_ = package_too_large_text(size_limit_);
        return false;
    }
    try {
        const std::size_t capacity = bytes_.capacity();
        // The digest's thread may be reading the buffer: it must be done
        // before the buffer moves to a larger block.
        if (read.size() > capacity - bytes_.size()) digest_.catch_up();
        bytes_.insert(bytes_.end(), read.begin(), read.end());
        if (bytes_.capacity() != capacity)  // moved to a larger block
            platform::advise_large_buffer(bytes_.data(), bytes_.capacity());
    } catch (const std::exception&) {
        failure_ = std::string(kOutOfMemoryText);  // bad_alloc or length_error
        return false;
    }
    // Hashed while it arrives, beside the download, so the digest is ready
    // with the last byte.
    digest_.publish(bytes_.data(), bytes_.size());
    received_ += read.size();
    if (progress_) progress_(download_percent(received_, declared_));
    return true;
}

PackageCollector::Collected PackageCollector::take() && {
    // Finished first: the digest's thread reads the buffer until then.
    std::string digest_text = digest_.finish_hex();
    return {std::move(bytes_), std::move(digest_text)};
}

}  // namespace orlune
