#pragma once
// The static description of the installer application: who it is, its one
// window, the policy its page runs under.

#include <string_view>

#include "orlune/common/installer_identity.h"

namespace orlune::host {

inline constexpr std::string_view kProductName = kInstallerName;
inline constexpr std::string_view kInstallerVersion = kInstallerVersionText;
inline constexpr std::string_view kIdentifier = kInstallerIdentifier;

// The page is served under this private origin; nothing else may run in the
// window or talk to the host.
inline constexpr std::string_view kContentScheme = "orlune";
inline constexpr std::string_view kContentOrigin = "orlune://app";
inline constexpr std::string_view kEntryUrl = "orlune://app/index.html";

// Sent with every HTML response of the embedded content. The host's injected
// script is a user script, which the web view does not hold to the page's
// policy, so no digest needs adding to script-src.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost; "
    "object-src 'none'; base-uri 'self'; frame-src 'none'";

// Printed before the host's own description when start-up fails.
inline constexpr std::string_view kStartupFailureText = "error while running Orlune installer";
inline constexpr int kStartupFailureExitCode = 101;

struct WindowRecord {
    std::string_view label = "main";
    std::string_view title = kProductName;
    std::string_view entry_url = kEntryUrl;
    int width = 900;  // inner size in logical pixels
    int height = 600;
    bool centred = true;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = true;
    bool closable = true;
    bool decorated = false;
    bool transparent = true;
    bool file_drop_handled = false;
    bool zoom_hotkeys = false;
};

struct AppDescription {
    std::string_view product_name = kProductName;
    std::string_view version = kInstallerVersion;
    std::string_view identifier = kIdentifier;
    WindowRecord window;
    std::string_view content_security_policy = kContentSecurityPolicy;
};

}  // namespace orlune::host
