#include "orlune/host/webview_backend.h"

#include "orlune/platform/shell.h"

namespace orlune::host {

Result<void> WebViewBackend::open_url(const std::string& url) {
    if (options_.open_url) return options_.open_url(url);
    return platform::open_url(url);
}

Result<void> WebViewBackend::reveal_item(const std::string& path) {
    if (options_.reveal_item) return options_.reveal_item(path);
    return platform::reveal_item(path);
}

}  // namespace orlune::host
