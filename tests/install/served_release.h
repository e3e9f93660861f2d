#pragma once
// A release as the update server would publish it: a manifest signed by the
// orlune-release tool with the development key, and the package, served by
// the loopback test server. Answers can be replaced to misbehave on purpose.

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "loopback_server.h"
#include "orlune/platform/process.h"
#include "temp_folder.h"

namespace orlune::testing_support {

struct CannedResponse {
    int status = 200;
    std::string body;
    bool send_length = true;  // without it the body ends when the connection closes
    // Sent besides; a Content-Length here replaces the body's own.
    HeaderList headers = {};
};

// The manifest document that `orlune-release sign` prints for `package`.
inline nlohmann::json sign_with_release_tool(const std::string& package, const std::string& url,
                                             const std::string& version) {
    TempFolder scratch;
    write_text(scratch / "package.zip", package);
    auto outcome = platform::run_process(
        {ORLUNE_RELEASE_TOOL,
         {"sign", ORLUNE_DEV_KEY_FILE, (scratch / "package.zip").string(), url, version},
         true});
    if (!outcome || outcome->exit_code != 0) throw std::runtime_error("orlune-release sign failed");
    return nlohmann::json::parse(outcome->output);
}

class ServedRelease {
public:
    explicit ServedRelease(LoopbackServer::Scheme scheme = LoopbackServer::Scheme::http)
        : server_([this](const HttpRequest& request,
                         ResponseWriter& writer) { answer(request, writer); },
                  scheme) {}

    void put(const std::string& path, CannedResponse response) {
        std::lock_guard lock(mutex_);
        responses_[path] = std::move(response);
    }
    std::string url(const std::string& path) const { return server_.url(path); }

    // Serves `package` at /package.zip and its signed manifest at /manifest.
    void publish(const std::string& package, const std::string& version = "2.0.0",
                 bool send_length = true) {
        put("/package.zip", {200, package, send_length});
        put("/manifest",
            {200, sign_with_release_tool(package, url("/package.zip"), version).dump()});
    }

private:
    void answer(const HttpRequest& request, ResponseWriter& writer) {
        CannedResponse response{404, "not here"};
        {
            std::lock_guard lock(mutex_);
            if (auto it = responses_.find(request.target); it != responses_.end())
                response = it->second;
        }
        if (response.send_length) {
            writer.respond(response.status, response.body, response.headers);
        } else if (writer.head(response.status, response.headers)) {
            writer.send(response.body);
        }
    }

    std::mutex mutex_;
    std::map<std::string, CannedResponse> responses_;
    LoopbackServer server_;  // last: stopped before the answers it reads go away
};

}  // namespace orlune::testing_support
