// What the download and the HTTP layer write into the run's log: a line per
// response and per redirect, the declared length, progress at every tenth
// (never per read) and the bytes received at the end.
#include <gtest/gtest.h>

#include "download_log.h"
#include "loopback_server.h"
#include "orlune/release/download.h"
#include "recording_log.h"
#include "short_deadline.h"

namespace orlune {
namespace {

using namespace std::chrono_literals;
using testing_support::HttpRequest;
using testing_support::LoopbackServer;
using testing_support::RecordingLog;
using testing_support::ResponseWriter;
using testing_support::short_deadline;
using testing_support::without_timings;

constexpr std::uint64_t kMiB = 1024 * 1024;

struct MarkCase {
    const char* name;
    std::optional<std::uint64_t> declared;
    std::vector<std::uint64_t> totals;  // bytes received after each read
    std::vector<std::string> lines;     // between the declared length and the end
};

TEST(DownloadLog, WritesALineAtEachTenthAndNeverPerRead) {
    std::vector<std::uint64_t> byte_by_byte(1000);
    for (std::uint64_t i = 0; i < 1000; ++i) byte_by_byte[i] = i + 1;
    std::vector<std::uint64_t> undeclared;
    for (std::uint64_t total = 64 * 1024; total <= 5 * kMiB; total += 64 * 1024)
        undeclared.push_back(total);
    const auto tenth = [](int percent, std::uint64_t total) {
        return "download: " + std::to_string(percent) + " % (" + std::to_string(total) +
               " of 1000 bytes)";
    };
    const MarkCase cases[] = {
        {"one byte per read",
         1000,
         byte_by_byte,
         {tenth(10, 100), tenth(20, 200), tenth(30, 300), tenth(40, 400), tenth(50, 500),
          tenth(60, 600), tenth(70, 700), tenth(80, 800), tenth(90, 900)}},
        // A read that passes several tenths gives one line, naming the last.
        {"large reads", 1000, {250, 260, 750, 1000}, {tenth(20, 250), tenth(70, 750)}},
        {"one read", 1000, {1000}, {}},
        {"nothing declared to count tenths of", 0, {}, {}},
        {"a length that is not a multiple of ten",
         7,
         {1, 2, 3, 7},
         {"download: 10 % (1 of 7 bytes)", "download: 20 % (2 of 7 bytes)",
          "download: 40 % (3 of 7 bytes)"}},
        {"no length: at each doubling from 1 MiB",
         std::nullopt,
         undeclared,
         {"download: 1048576 bytes received so far", "download: 2097152 bytes received so far",
          "download: 4194304 bytes received so far"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        DownloadLog download(log, "http://127.0.0.1/p.zip");
        download.declared(c.declared);
        for (const auto total : c.totals) download.received(total);
        download.finished(c.totals.empty() ? 0 : c.totals.back());
        auto lines = log.lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), "download: GET http://127.0.0.1/p.zip");
        EXPECT_EQ(lines[1],
                  c.declared ? "download: declared length " + std::to_string(*c.declared) + " bytes"
                             : "download: no length declared");
        EXPECT_TRUE(lines.back().starts_with("download: received ")) << lines.back();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 1), c.lines);
    }
}

const std::string kBody(1'000'000, 'b');

void serve(const HttpRequest& request, ResponseWriter& out) {
    if (request.target == "/package.zip?expires=1&sig=s3cret") {
        out.respond(200, kBody);
    } else if (request.target == "/moved") {
        out.redirect(301, "/package.zip?expires=1&sig=s3cret");
    } else if (request.target == "/loop") {
        out.redirect(302, "/loop");
    } else if (request.target == "/cut") {
        out.head(200, {{"Content-Length", std::to_string(kBody.size())}});
        out.send(std::string_view(kBody).substr(0, kBody.size() / 2));
    } else {
        out.respond(404, "no such package");
    }
}

TEST(HttpLog, EachResponseRedirectAndFailureHasItsLine) {
    LoopbackServer server(serve);
    const std::string package = server.url("/package.zip?expires=1&sig=s3cret");
    struct Case {
        std::string url;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {server.url("/moved"),
         {"download: GET " + server.url("/moved"),
          "HTTP 301 from " + server.url("/moved") + ", redirect to " + package,
          "HTTP 200 from " + package, "download: declared length 1000000 bytes",
          "download: received 1000000 of 1000000 bytes in T s, R MiB/s"}},
        {server.url("/missing"),
         {"download: GET " + server.url("/missing"), "HTTP 404 from " + server.url("/missing"),
          "download: stopped after 0 bytes in T s, R MiB/s"}},
        {server.url("/cut"),
         {"download: GET " + server.url("/cut"), "HTTP 200 from " + server.url("/cut"),
          "download: declared length 1000000 bytes",
          "download: stopped after 500000 of 1000000 bytes in T s, R MiB/s"}},
        {server.url("/loop"),
         {"download: GET " + server.url("/loop"),
          "HTTP 302 from " + server.url("/loop") + ", redirect to " + server.url("/loop"),
          "HTTP 302 from " + server.url("/loop") + ", redirect to " + server.url("/loop"),
          "HTTP 302 from " + server.url("/loop") + ", redirect to " + server.url("/loop"),
          "HTTP 302 from " + server.url("/loop") + ", redirect to " + server.url("/loop"),
          "HTTP 302 from " + server.url("/loop") +
              ", redirect not followed: Maximum (4) redirects followed",
          "download: stopped after 0 bytes in T s, R MiB/s"}},
        {"http://127.0.0.1:1/package.zip",
         {"download: GET http://127.0.0.1:1/package.zip",
          "HTTP GET http://127.0.0.1:1/package.zip got no response: (the error's words)",
          "download: stopped after 0 bytes in T s, R MiB/s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        RecordingLog log;
        const auto outcome = download_package(c.url, {}, short_deadline(), 10'000'000, log);
        auto lines = without_timings(log.lines());
        // A request without a response is logged in the client's words, as the error has them.
        for (auto& line : lines) {
            const auto at = line.find(" got no response: ");
            if (at == std::string::npos) continue;
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ("Download failed: " + line.substr(at + 18), outcome.error());
            line = line.substr(0, at + 18) + "(the error's words)";
        }
        // Progress lines depend on how the bytes arrived in reads.
        std::erase_if(lines, [](const std::string& line) { return line.ends_with(" bytes)"); });
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
}  // namespace orlune
