#pragma once
// One HTTP GET with the fixed request settings: no headers of our own beyond
// the client's identification and the offer of gzip, no proxy, at most 4
// redirects, http and https only, the built-in roots (or the test roots of
// HttpSettings), and the deadlines of HttpSettings: overall from the start of
// the request, connection set-up per request, and the stall limit.
//
// The URL is parsed strictly: no scheme is ever guessed. Redirects are
// followed here, one request per hop, so that a redirect ends as soon as its
// headers are in, whatever its body and whether or not the server closes the
// connection. Only a gzip-encoded body is decoded; any other coding is passed
// on as it was sent.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orlune/common/run_log.h"
#include "orlune/release/http_settings.h"

namespace orlune {

inline constexpr std::string_view kTimedOutReadingText = "timed out reading response";
// The stall limit passed before the final response's headers were complete.
inline constexpr std::string_view kTimedOutWaitingText = "timed out waiting for the response";
inline constexpr std::string_view kClosedEarlyText =
    "response body closed before all bytes were read";
// Redirects followed in a row; the next redirect response is refused with
// libcurl's wording for it.
inline constexpr int kMaxRedirects = 4;
inline constexpr std::string_view kTooManyRedirectsText = "Maximum (4) redirects followed";

struct ResponseHead {
    long status = 0;
    // The first Content-Length header, when it held a length (see
    // parse_content_length); unknown otherwise.
    std::optional<std::uint64_t> declared_length;
    // The body is gzip-encoded and is decoded here, so the declared length
    // (of the encoded bytes) does not apply to what the handlers receive.
    bool body_decoded = false;
};

struct TransferHandlers {
    // Once, when the final response's headers are complete (status below 400).
    // Return false to stop; set `stop_text` first.
    std::function<bool(const ResponseHead&)> on_head;
    // Every read that returned data, decoded. Return false to stop; set
    // `stop_text` first.
    std::function<bool(std::span<const std::uint8_t>)> on_body;
    // Why a handler stopped the transfer: the outcome's description.
    std::string stop_text;
    // Gets one line per response (its status, its URL, where it redirects)
    // and one for a request that got no response.
    RunLog* log = &null_run_log();
};

enum class TransferStatus {
    complete,
    unreachable,  // no final response below 400: URL, name, connection, TLS, redirects, status,
                  // deadline, stall
    body_failed,  // the final response arrived but its body could not be read
};

struct TransferOutcome {
    TransferStatus status = TransferStatus::complete;
    std::string description;  // the client's text, empty when complete
};

TransferOutcome http_get(std::string_view url, const HttpSettings& settings,
                         TransferHandlers& handlers);

// "libcurl/" and the version of the libcurl in use: the User-Agent sent.
const std::string& client_identification();

}  // namespace orlune
