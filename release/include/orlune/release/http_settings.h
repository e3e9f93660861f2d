#pragma once
// How the HTTP layer reaches servers. The product always uses the defaults;
// tests inject shorter deadlines and their own trusted root.

#include <chrono>
#include <optional>
#include <string>

namespace orlune {

struct HttpSettings {
    // From the start of the request: connection, TLS, headers and every body read.
    std::chrono::milliseconds overall_deadline{30'000};
    std::chrono::milliseconds connect_deadline{30'000};
    // PEM roots trusted instead of the built-in Mozilla set (tests only).
    std::optional<std::string> trusted_roots_pem;
};

HttpSettings manifest_http_settings();  // 30 s overall
HttpSettings package_http_settings();   // 60 s overall

}  // namespace orlune
