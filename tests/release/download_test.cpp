#include <gtest/gtest.h>

#include <algorithm>

#include "loopback_server.h"
#include "orlune/release/download.h"
#include "recording_sink.h"

namespace orlune {
namespace {

using namespace std::chrono_literals;
using testing_support::HttpRequest;
using testing_support::LoopbackServer;
using testing_support::RecordingSink;
using testing_support::ResponseWriter;

std::string package_of(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return bytes;
}

const std::string kMillion = package_of(1'000'000);
const std::string kSmall = package_of(1234);

void serve_package(const HttpRequest& request, ResponseWriter& out) {
    const std::string& path = request.target;
    if (path == "/declared") {
        out.respond(200, kMillion);
    } else if (path == "/chunked") {
        out.chunked(200, {kSmall.substr(0, 600), kSmall.substr(600)});
    } else if (path == "/plus") {
        out.respond(200, kSmall, {{"Content-Length", "+1234"}});
    } else if (path == "/spaces") {
        out.respond(200, kSmall, {{"content-length", "  1234  "}});
    } else if (path == "/letter") {
        out.respond(200, kSmall, {{"Content-Length", "x"}});
    } else if (path == "/overflow") {
        out.respond(200, kSmall, {{"Content-Length", "99999999999999999999"}});
    } else if (path == "/none") {
        out.head(200, {});
        out.send(kSmall);
    } else if (path == "/zero") {
        out.respond(200, "");
    } else if (path == "/gzip") {
        out.respond(200, testing_support::gzip(kMillion), {{"Content-Encoding", "gzip"}});
    } else if (path == "/cut") {
        out.head(200, {{"Content-Length", std::to_string(kMillion.size())}});
        out.send(std::string_view(kMillion).substr(0, kMillion.size() / 2));
    } else if (path == "/trickle") {
        // Still flowing when the deadline passes.
        out.head(200, {{"Content-Length", std::to_string(kSmall.size())}});
        out.trickle(kSmall, 50, 40ms);
    } else if (path == "/broken-chunks") {
        out.head(200, {{"Transfer-Encoding", "chunked"}});
        out.send("4\r\nabcd\r\nzz\r\n");
    } else if (path == "/kept-open") {
        // Keeps the connection open after the body, as a keep-alive server does.
        out.respond(200, kSmall);
        out.pause(3s);
    } else if (path == "/gzip-kept-open") {
        out.respond(200, testing_support::gzip(kMillion), {{"Content-Encoding", "gzip"}});
        out.pause(3s);
    } else if (path == "/longer-than-declared") {
        out.respond(200, kSmall + "trailing junk", {{"Content-Length", "1234"}});
    } else if (path == "/redirect-kept-open") {
        // A keep-alive redirect with a body of its own.
        out.send("HTTP/1.1 302 Found\r\nLocation: /declared\r\nContent-Length: 5\r\n\r\nmoved");
        out.pause(3s);
    } else if (path == "/redirected") {
        out.redirect(301, "/declared");
    } else {
        out.respond(404, "no such package");
    }
}

HttpSettings short_deadline() {
    HttpSettings settings;
    settings.overall_deadline = 300ms;
    settings.connect_deadline = 300ms;
    return settings;
}

bool rising_within(const std::vector<std::uint32_t>& percents, std::uint32_t low,
                   std::uint32_t high) {
    return std::is_sorted(percents.begin(), percents.end()) &&
           std::all_of(percents.begin(), percents.end(),
                       [&](std::uint32_t p) { return p >= low && p <= high; });
}

TEST(DownloadPackage, CollectsTheBodyWithOneEventPerRead) {
    LoopbackServer server(serve_package);
    struct Case {
        std::string path;
        const std::string* body;
        bool length_known;
    };
    const Case cases[] = {
        {"/declared", &kMillion, true},
        {"/redirected", &kMillion, true},
        {"/redirect-kept-open", &kMillion, true},
        {"/plus", &kSmall, true},
        {"/spaces", &kSmall, true},
        {"/chunked", &kSmall, false},
        {"/letter", &kSmall, false},
        {"/overflow", &kSmall, false},
        {"/none", &kSmall, false},
        {"/gzip", &kMillion, false},  // decoded: the declared length no longer applies
        {"/kept-open", &kSmall, true},
        {"/gzip-kept-open", &kMillion, false},
        {"/longer-than-declared", &kSmall, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingSink sink;
        auto package = download_package(server.url(c.path), sink, short_deadline());
        ASSERT_TRUE(package.ok()) << package.error();
        ASSERT_EQ(package->size(), c.body->size());
        EXPECT_TRUE(
            std::equal(package->begin(), package->end(), c.body->begin(),
                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
        const auto percents = sink.percents();
        ASSERT_FALSE(percents.empty());
        for (const auto& event : sink.events) {
            EXPECT_EQ(event.name, kProgressEvent);
            EXPECT_NE(event.payload.find(R"("stepId":"browser-core")"), std::string::npos);
            EXPECT_NE(event.payload.find("Downloading Orlune\u2026"), std::string::npos);
        }
        if (c.length_known) {
            EXPECT_TRUE(rising_within(percents, 18, 70));
            EXPECT_EQ(percents.back(), 70u);
        } else {
            EXPECT_EQ(percents, std::vector<std::uint32_t>(percents.size(), 40));
        }
    }
}

TEST(DownloadPackage, EmptyBodyGivesAnEmptyPackageAndNoEvent) {
    LoopbackServer server(serve_package);
    RecordingSink sink;
    auto package = download_package(server.url("/zero"), sink, short_deadline());
    ASSERT_TRUE(package.ok()) << package.error();
    EXPECT_TRUE(package->empty());
    EXPECT_TRUE(sink.events.empty());
}

TEST(DownloadPackage, ReportsEachFailureWithItsPrefix) {
    LoopbackServer server(serve_package);
    LoopbackServer tls_server(serve_package, LoopbackServer::Scheme::https);
    struct Case {
        std::string url;
        std::string expected_prefix;
        std::string expected_rest;  // empty: only the prefix is fixed
    };
    const Case cases[] = {
        {server.url("/missing"), "Download failed: ", server.url("/missing") + ": status code 404"},
        {"", "Download failed: ", ""},
        {"not a url at all", "Download failed: ", ""},
        {"ftp://127.0.0.1/package.zip", "Download failed: ", ""},
        {tls_server.url("/declared"), "Download failed: ", ""},  // unknown CA
        {server.url("/cut"),
         "Download interrupted: ", "response body closed before all bytes were read"},
        {server.url("/trickle"), "Download interrupted: ", "timed out reading response"},
        {server.url("/broken-chunks"), "Download interrupted: ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        RecordingSink sink;
        HttpSettings settings = short_deadline();
        if (c.url.starts_with("https")) settings.overall_deadline = settings.connect_deadline = 5s;
        auto package = download_package(c.url, sink, settings);
        ASSERT_FALSE(package.ok());
        EXPECT_TRUE(package.error().starts_with(c.expected_prefix)) << package.error();
        EXPECT_GT(package.error().size(), c.expected_prefix.size());
        if (!c.expected_rest.empty()) {
            EXPECT_EQ(package.error(), c.expected_prefix + c.expected_rest);
        }
        if (c.expected_prefix == "Download failed: ") {
            EXPECT_TRUE(sink.events.empty());
        }
    }
}

TEST(DownloadPackage, FetchesOverTlsWithTheTrustedTestRoot) {
    LoopbackServer server(serve_package, LoopbackServer::Scheme::https);
    RecordingSink sink;
    HttpSettings settings = short_deadline();
    settings.overall_deadline = settings.connect_deadline = 5s;
    settings.trusted_roots_pem = testing_support::test_root_pem();
    auto package = download_package(server.url("/declared"), sink, settings);
    ASSERT_TRUE(package.ok()) << package.error();
    EXPECT_EQ(package->size(), kMillion.size());
    EXPECT_EQ(sink.percents().back(), 70u);
}

}  // namespace
}  // namespace orlune
