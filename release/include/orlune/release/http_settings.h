#pragma once
// How the HTTP layer reaches servers. The product always uses the defaults;
// tests inject shorter deadlines, their own clock and their own trusted root.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace orlune {

struct HttpSettings {
    using Clock = std::chrono::steady_clock;

    // From the start of the request: connection, TLS, headers and every body
    // read. Nothing: no overall deadline. Measured by libcurl on its own clock.
    std::optional<std::chrono::milliseconds> overall_deadline = std::chrono::milliseconds{30'000};
    // Name resolution, connection and TLS handshake of each request.
    std::chrono::milliseconds connect_deadline{30'000};
    // The longest wait for the next byte from the server, from the start of
    // each request (each redirect) until the body is complete. Nothing: no
    // such limit. Measured on `clock`.
    std::optional<std::chrono::milliseconds> stall_limit;
    // The clock of the stall limit; empty: Clock::now. Tests pass one they
    // advance themselves, so that a minute-long stall takes no minute.
    std::function<Clock::time_point()> clock;
    // PEM roots trusted instead of the built-in Mozilla set (tests only).
    std::optional<std::string> trusted_roots_pem;
};

// 30 s overall, no stall limit.
HttpSettings manifest_http_settings();
// No overall deadline, so that a slow line still gets the whole package; the
// download stops when no byte has arrived for 60 s.
HttpSettings package_http_settings();

}  // namespace orlune
