// The window while the network is slow: the manifest exchange does not hold
// the window, and closing the window ends the process in the middle of a run.
// The update server is a loopback server of ours that stalls on purpose.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "installer_process.h"
#include "loopback_server.h"

namespace orlune::e2e {
namespace {

using testing_support::HttpRequest;
using testing_support::LoopbackServer;
using testing_support::ResponseWriter;

// Test page spots (see page/index.html).
constexpr int kWhereX = 100, kWhereY = 245;
constexpr int kCloseX = 100, kCloseY = 325;

std::string manifest_body(const std::string& package_url, const std::string& version) {
    return json{{"url", package_url},
                {"sha256", std::string(64, '0')},
                {"sig", "AAAA"},
                {"version", version}}
        .dump();
}

bool traced(const Installer& installer, const std::function<bool(const json&)>& match) {
    for (const json& record : read_lines(installer.trace()))
        if (match(record)) return true;
    return false;
}

TEST(InstallerRun, LatestVersionExchangeDoesNotHoldTheWindow) {
    ORLUNE_SKIP_IF_CLICKS_UNRELIABLE();
    std::promise<void> release_manifest;
    std::shared_future<void> released = release_manifest.get_future().share();
    LoopbackServer server([released](const HttpRequest&, ResponseWriter& out) {
        released.wait_for(kStepDeadline);
        out.respond(200, manifest_body("http://127.0.0.1:9/p.zip", " 2.0.0 "),
                    {{"Content-Type", "application/json"}});
    });
    Installer installer(ORLUNE_TESTABLE_EXE, {"ORLUNE_MANIFEST_URL=" + server.url("/manifest")});
    ASSERT_TRUE(installer.started());
    const std::string window = installer.window_id();
    ASSERT_FALSE(window.empty()) << installer.error_output();
    ASSERT_TRUE(wait_until([&] { return !server.requests().empty(); }, kStartDeadline));

    // While the server holds the manifest, the page still reaches the host.
    EXPECT_TRUE(installer.click_until(
        window, kWhereX, kWhereY,
        [&] { return find_event(read_lines(installer.trace()), "test://where").has_value(); },
        kStepDeadline))
        << "the window did not answer during the manifest exchange";
    release_manifest.set_value();

    const std::optional<json> report = installer.report();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ((*report)["latest"], (json{{"ok", true}, {"value", " 2.0.0 "}}));
}

TEST(InstallerRun, ClosingTheWindowDuringARunEndsTheProcessAtOnce) {
    ORLUNE_SKIP_IF_CLICKS_UNRELIABLE();
    std::unique_ptr<LoopbackServer> server;
    server = std::make_unique<LoopbackServer>(
        [&server](const HttpRequest& request, ResponseWriter& out) {
            if (request.target == "/manifest") {
                out.respond(200, manifest_body(server->url("/package.zip"), "2.0.0"),
                            {{"Content-Type", "application/json"}});
                return;
            }
            // A package that starts and then stalls.
            out.head(200, {{"Content-Length", "1000000"}, {"Content-Type", "application/zip"}});
            out.send(std::string(4096, 'P'));
            out.pause(std::chrono::minutes(5));  // cut short when the server stops
        });
    Installer installer(ORLUNE_TESTABLE_EXE, {"ORLUNE_MANIFEST_URL=" + server->url("/manifest"),
                                              "ORLUNE_TEST_PICK_FOLDER={folder}/install"});
    ASSERT_TRUE(installer.started());
    const std::string window = installer.window_id();
    ASSERT_FALSE(window.empty()) << installer.error_output();

    // The run is under way: the package download has begun and reported progress.
    ASSERT_TRUE(wait_until(
        [&] {
            return traced(installer, [](const json& r) {
                return r.value("event", "") == "installer://progress" &&
                       r["payload"].value("stepId", "") == "browser-core";
            });
        },
        kStartDeadline))
        << installer.error_output();

    installer.click(window, kCloseX, kCloseY);
    EXPECT_EQ(installer.wait_exit(kStepDeadline), std::optional<int>(0));
    EXPECT_TRUE(fs::is_directory(installer.folder() / "install")) << "the run had created it";
    EXPECT_FALSE(traced(installer, [](const json& r) {
        return r.value("event", "") == "installer://done" ||
               r.value("event", "") == "installer://error";
    })) << "the run was not cut short";

    // The run's log was handed to the system stage by stage and, as the
    // window closed, with what the stage had written: it names the window,
    // its web view and what the download got, and says last that the window
    // was closed in the stage the run had reached.
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(installer.install_logs()))
        logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    std::vector<std::string> lines;
    std::ifstream in(logs.front());
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(25));
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Orlune Setup 1.0.0, install log of the installer window");
    EXPECT_TRUE(lines[2].starts_with("web view: WebKitGTK 2.")) << lines[2];
    EXPECT_NE(std::find(lines.begin(), lines.end(), "download: declared length 1000000 bytes"),
              lines.end());
    EXPECT_TRUE(std::regex_match(
        lines.back(),
        std::regex(
            R"(stopped in stage download after \d+\.\d{3} s: the installer window was closed)")))
        << lines.back();
}

}  // namespace
}  // namespace orlune::e2e
