#include <algorithm>
#include <exception>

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

PackageCollector::PackageCollector(std::optional<std::uint64_t> declared, EventSink& sink)
    : declared_(declared), sink_(sink) {
    if (declared_ && *declared_ > 0) {
        try {
            bytes_.reserve(static_cast<std::size_t>(std::min(*declared_, kMaxUpFrontReservation)));
        } catch (const std::exception&) {
            // Not fatal: the buffer grows as the body arrives.
        }
    }
}

bool PackageCollector::append(std::span<const std::uint8_t> read) {
    try {
        bytes_.insert(bytes_.end(), read.begin(), read.end());
    } catch (const std::exception&) {
        return false;  // bad_alloc or length_error
    }
    received_ += read.size();
    // A large package takes thousands of reads but only 53 distinct percents:
    // the payload is built again only when the percent moves.
    const std::uint32_t percent = download_percent(received_, declared_);
    if (payload_.empty() || percent != payload_percent_) {
        payload_ = serialize_progress(
            {std::string(kStepBrowserCore), percent, std::string(kMessageDownloading)});
        payload_percent_ = percent;
    }
    sink_.emit(kProgressEvent, payload_);
    return true;
}

}  // namespace orlune
