#pragma once
// What every backend shares: the host options, and the URL opener they
// select (a test build's recorder, or the platform's own handler).

#include <string>
#include <utility>

#include "orlune/host/webview_host.h"

namespace orlune::host {

class WebViewBackend : public WebViewHost {
public:
    Result<void> open_url(const std::string& url) override;
    Result<void> reveal_item(const std::string& path) override;

protected:
    explicit WebViewBackend(HostOptions options) : options_(std::move(options)) {}

    HostOptions options_;
};

}  // namespace orlune::host
