#pragma once
// What the WebView2 backend needs to find before its window can show the
// page: how the runtime is looked for and where the web view keeps its
// profile. The product takes the defaults; tests point them elsewhere.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orlune/host/webview_host.h"
#include "runtime_discovery.h"

namespace orlune::host::win32 {

struct StartupSettings {
    RuntimeSearch runtime = product_runtime_search();
    // Empty: <local application data>\<identifier>\WebView2.
    std::optional<std::wstring> profile_folder;
    // How the host posts to its window's queue; tests lose posts on purpose.
    decltype(&PostMessageW) post_message = PostMessageW;
};

// The backend with these settings (make_webview_host() uses the defaults).
// Initialises COM on the calling thread, which becomes the window's thread.
Result<std::unique_ptr<WebViewHost>> make_webview2_host(HostOptions options,
                                                        StartupSettings startup);

}  // namespace orlune::host::win32
