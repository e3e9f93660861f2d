#pragma once
// The read loop's bookkeeping: the declared length, the package buffer and one
// progress event per read that returned data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orlune/install/events.h"
#include "orlune/release/content_length.h"

namespace orlune {

// 40 when the length is unknown or 0; otherwise 18 + received * 52 / declared,
// rounded down, at most 70. Never overflows.
std::uint32_t download_percent(std::uint64_t received, std::optional<std::uint64_t> declared);

// Never reserve more than this up front, whatever a server declares; the
// buffer grows past it when the body really is larger.
inline constexpr std::uint64_t kMaxUpFrontReservation = 512ull * 1024 * 1024;

inline constexpr std::string_view kOutOfMemoryText = "not enough memory to hold the package";

class PackageCollector {
public:
    // Reserves min(declared, kMaxUpFrontReservation) when the length is known
    // and not 0; a failed reservation is not an error, the buffer then grows.
    PackageCollector(std::optional<std::uint64_t> declared, EventSink& sink);

    // Appends one read and emits its progress event. False when memory ran out.
    [[nodiscard]] bool append(std::span<const std::uint8_t> read);

    std::uint64_t received() const { return received_; }
    std::vector<std::uint8_t> take() && { return std::move(bytes_); }

private:
    std::optional<std::uint64_t> declared_;
    EventSink& sink_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t received_ = 0;
    std::string payload_;  // of the last progress event
    std::uint32_t payload_percent_ = 0;
};

}  // namespace orlune
