#pragma once
// One HTTP GET on a fresh libcurl handle with the fixed request settings:
// no headers of our own, gzip offered, no proxy, at most 4 redirects, http and
// https only, the built-in roots (or the test roots of HttpSettings), and an
// overall deadline from the start of the request.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orlune/release/http_settings.h"

namespace orlune {

inline constexpr std::string_view kTimedOutReadingText = "timed out reading response";
inline constexpr std::string_view kClosedEarlyText =
    "response body closed before all bytes were read";

struct ResponseHead {
    long status = 0;
    // The first Content-Length header, when it held a length (see
    // parse_content_length); unknown otherwise.
    std::optional<std::uint64_t> declared_length;
    // The client decodes the body, so the declared length no longer applies.
    bool body_decoded = false;
};

struct TransferHandlers {
    // Once, when the final response's headers are complete (status below 400).
    std::function<void(const ResponseHead&)> on_head;
    // Every read that returned data. Return false to stop with `abort_text`.
    std::function<bool(std::span<const std::uint8_t>)> on_body;
};

enum class TransferStatus {
    complete,
    unreachable,  // no final response below 400: URL, name, connection, TLS, redirects, status,
                  // deadline
    body_failed,  // the final response arrived but its body could not be read
};

struct TransferOutcome {
    TransferStatus status = TransferStatus::complete;
    std::string description;  // the client's text, empty when complete
};

// `abort_text` is the description used when on_body returns false.
TransferOutcome http_get(std::string_view url, const HttpSettings& settings,
                         TransferHandlers& handlers, std::string_view abort_text);

}  // namespace orlune
