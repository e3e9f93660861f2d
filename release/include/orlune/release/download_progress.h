#pragma once
// The read loop's bookkeeping: the declared length, the package buffer, its
// digest, the size limit and one progress report per read that returned data.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orlune/release/content_length.h"
#include "orlune/release/trailing_digest.h"

namespace orlune {

// Receives the percent of every read that returned data, in order, on the
// downloading thread. The caller decides how to show it.
using DownloadProgress = std::function<void(std::uint32_t percent)>;

// 40 when the length is unknown or 0; otherwise 18 + received * 52 / declared,
// rounded down, at most 70. Never overflows.
std::uint32_t download_percent(std::uint64_t received, std::optional<std::uint64_t> declared);

// Never reserve more than this up front, whatever a server declares; the
// buffer grows past it when the body really is larger.
inline constexpr std::uint64_t kMaxUpFrontReservation = 512ull * 1024 * 1024;

inline constexpr std::string_view kOutOfMemoryText = "not enough memory to hold the package";
// Followed by the limit and " bytes".
inline constexpr std::string_view kTooLargePrefix = "the package is larger than ";

std::string package_too_large_text(std::uint64_t size_limit);

class PackageCollector {
public:
    // Reserves min(declared, size_limit, kMaxUpFrontReservation) when the
    // length is known and not 0; a failed reservation is not an error, the
    // buffer then grows.
    PackageCollector(std::optional<std::uint64_t> declared, const DownloadProgress& progress,
                     std::uint64_t size_limit);

    // Appends one read, adds it to the digest and reports its percent. False
    // when the package would pass the size limit or memory ran out; failure()
    // then says which.
    [[nodiscard]] bool append(std::span<const std::uint8_t> read);

    std::uint64_t received() const { return received_; }
    const std::string& failure() const { return failure_; }

    struct Collected {
        std::vector<std::uint8_t> bytes;
        std::string digest_text;
    };
    Collected take() &&;

private:
    std::optional<std::uint64_t> declared_;
    const DownloadProgress& progress_;
    std::uint64_t size_limit_;
    std::vector<std::uint8_t> bytes_;
    // After bytes_: it stops reading them before they are freed.
    TrailingDigest digest_;
    std::uint64_t received_ = 0;
    std::string failure_;
};

}  // namespace orlune
