#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cstdlib>

#include "kept_alive_redirects.h"
#include "loopback_server.h"
#include "orlune/release/manifest.h"
#include "short_deadline.h"

namespace orlune {
namespace {

using namespace std::chrono_literals;
using testing_support::HttpRequest;
using testing_support::LoopbackServer;
using testing_support::ResponseWriter;
using testing_support::short_deadline;

constexpr std::string_view kUnreachable = "Could not reach the update server: ";
constexpr std::string_view kMalformed = "Update manifest was malformed: ";
const std::string kGoodBody =
    R"({"url":"https://example.invalid/p.zip","sha256":"ab","sig":"c2ln","version":"2.0.1"})";

// Sets (or clears) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ManifestUrl, DefaultsToTheBuiltInHostAndIsReadAtEveryCall) {
    {
        ScopedEnv env("ORLUNE_MANIFEST_URL", nullptr);
        EXPECT_EQ(manifest_url(), "https://" ORLUNE_UPDATE_HOST "/api/v1/desktop/manifest");
    }
    {
        ScopedEnv env("ORLUNE_MANIFEST_URL", "  http://h:1/x?y  ");
        EXPECT_EQ(manifest_url(), "  http://h:1/x?y  ");  // verbatim, not trimmed
    }
    {
        ScopedEnv env("ORLUNE_MANIFEST_URL", "");
        EXPECT_EQ(manifest_url(), "");
    }
    {
        ScopedEnv env("ORLUNE_MANIFEST_URL", "http://h/\xff");  // not Unicode: default
        EXPECT_EQ(manifest_url(), "https://" ORLUNE_UPDATE_HOST "/api/v1/desktop/manifest");
    }
}

TEST(FetchManifest, SendsAPlainGetToExactlyTheGivenUrl) {
    LoopbackServer server(
        [](const HttpRequest&, ResponseWriter& out) { out.respond(200, kGoodBody); });
    const std::string url = server.url("/feed/manifest.json?channel=beta&n=1");
    ScopedEnv env("ORLUNE_MANIFEST_URL", url.c_str());
    const auto manifest = fetch_manifest(short_deadline());
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->url, "https://example.invalid/p.zip");
    EXPECT_EQ(manifest->version, "2.0.1");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/feed/manifest.json?channel=beta&n=1");
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_NE(request.header("Accept-Encoding").find("gzip"), std::string::npos);
    for (const char* absent : {"Authorization", "Content-Length", "Cookie", "Content-Type"})
        EXPECT_FALSE(request.has_header(absent)) << absent;
}

TEST(FetchManifest, IgnoresProxySettingsFromTheEnvironment) {
    LoopbackServer server(
        [](const HttpRequest&, ResponseWriter& out) { out.respond(200, kGoodBody); });
    const std::string url = server.url("/m");
    ScopedEnv env("ORLUNE_MANIFEST_URL", url.c_str());
    // Port 9 on loopback: nothing listens, so any use of the proxy would fail.
    ScopedEnv a("http_proxy", "http://127.0.0.1:9"), b("HTTPS_PROXY", "http://127.0.0.1:9"),
        c("ALL_PROXY", "http://127.0.0.1:9"), d("all_proxy", "http://127.0.0.1:9"),
        e("NO_PROXY", ""), f("no_proxy", "");
    const auto manifest = fetch_manifest(short_deadline());
    EXPECT_TRUE(manifest.ok()) << manifest.error();
}

TEST(FetchManifest, EmptyUrlFailsAsAUrl) {
    ScopedEnv env("ORLUNE_MANIFEST_URL", "");
    const auto manifest = fetch_manifest(short_deadline());
    ASSERT_FALSE(manifest.ok());
    EXPECT_TRUE(manifest.error().starts_with(kUnreachable)) << manifest.error();
    EXPECT_GT(manifest.error().size(), kUnreachable.size());
}

// One server whose paths each misbehave in their own way.
void misbehave(const HttpRequest& request, ResponseWriter& out) {
    if (testing_support::serve_kept_alive_redirect(request, out)) return;
    const std::string& path = request.target;
    const std::string prefix = "/hop/";
    if (path.starts_with(prefix)) {
        // /hop/N/end redirects N times, then serves /end.
        const auto slash = path.find('/', prefix.size());
        const int left = std::stoi(path.substr(prefix.size(), slash - prefix.size()));
        const std::string rest = path.substr(slash);
        out.redirect(left % 2 ? 302 : 307,
                     left > 1 ? prefix + std::to_string(left - 1) + rest : rest);
    } else if (path.starts_with("/slow-hop/")) {
        // /slow-hop/N/end: like /hop/, but each redirect takes 400 ms to answer.
        out.pause(400ms);
        const auto slash = path.find('/', 10);
        const int left = std::stoi(path.substr(10, slash - 10));
        const std::string rest = path.substr(slash);
        out.redirect(302, left > 1 ? "/slow-hop/" + std::to_string(left - 1) + rest : rest);
    } else if (path == "/empty-location") {
        out.respond(302, kGoodBody, {{"Location", ""}});
    } else if (path == "/good") {
        out.respond(200, kGoodBody);
    } else if (path == "/minimal") {
        out.respond(200, R"({"url":"u","sig":"s"})");
    } else if (path == "/extra") {
        out.respond(200, R"({"url":"u","more":{"a":[1,{"b":null}]},"sig":"s"})");
    } else if (path == "/number-version") {
        out.respond(200, R"({"url":"u","sig":"s","version":3})");
    } else if (path == "/nothing") {
        out.respond(200, R"({"version":"1"})");
    } else if (path == "/trailing") {
        out.respond(200, kGoodBody + "x");
    } else if (path == "/empty") {
        out.respond(200, "");
    } else if (path == "/gzip") {
        out.respond(200, testing_support::gzip(kGoodBody), {{"Content-Encoding", "gzip"}});
    } else if (path == "/gzip-upper-case") {
        out.respond(200, testing_support::gzip(kGoodBody), {{"Content-Encoding", "GZip"}});
    } else if (path.starts_with("/coded-")) {
        // Only gzip is decoded; a body in another coding is read as sent.
        out.respond(200, kGoodBody, {{"Content-Encoding", path.substr(7)}});
    } else if (path == "/chunked") {
        out.chunked(200, {kGoodBody.substr(0, 10), kGoodBody.substr(10)});
    } else if (path == "/huge") {
        // Past the 1 MiB bound, and still sending.
        const std::string line(1023, ' ');
        out.head(200, {{"Content-Length", "104857600"}});
        out.send("{\"url\":\"u\",\"sig\":\"s\"}\n");
        for (int i = 0; i < 102400 && out.send(line + "\n"); ++i) {
        }
    } else if (path == "/trickle") {
        out.head(200, {{"Content-Length", std::to_string(kGoodBody.size())}});
        out.trickle(kGoodBody, 4, 100ms);
    } else if (path == "/slow-headers") {
        out.pause(2s);
        out.respond(200, kGoodBody);
    } else if (path == "/cut") {
        out.head(200, {{"Content-Length", std::to_string(kGoodBody.size())}});
        out.send(kGoodBody.substr(0, 10));
    } else {
        out.respond(404, "not here");
    }
}

TEST(FetchManifest, HandlesEachServerBehaviour) {
    LoopbackServer server(misbehave);
    const std::string first = server.url("/hop/1/missing");
    struct Case {
        std::string path;
        std::string expected_error;  // empty: success
    };
    const Case cases[] = {
        {"/good", ""},
        {"/minimal", ""},
        {"/extra", ""},
        {"/gzip", ""},
        {"/chunked", ""},
        {"/gzip-upper-case", ""},
        {"/coded-br", ""},
        {"/coded-x-orlune", ""},
        {"/hop/4/good", ""},
        {"/empty-location", ""},  // a redirect to nowhere is the final response
        {"/hop/5/good", std::string(kUnreachable) + "Maximum (4) redirects followed"},
        {"/missing", std::string(kUnreachable) + server.url("/missing") + ": status code 404"},
        {"/hop/1/missing", std::string(kUnreachable) + server.url("/missing") +
                               ": status code 404 (redirected from " + first + ")"},
        {"/number-version", std::string(kMalformed) +
                                "Failed to read JSON: invalid type for key \"version\": expected a "
                                "string, found a number at line 1, column 32"},
        {"/nothing",
         std::string(kMalformed) + "Failed to read JSON: missing key \"url\" at line 1, column 16"},
        {"/trailing",
         std::string(kMalformed) +
             "Failed to read JSON: trailing characters after the object at line 1, column " +
             std::to_string(kGoodBody.size() + 1)},
        {"/empty", std::string(kMalformed) + "Failed to read JSON: unexpected end of input, "
                                             "expected a JSON object at line 1, column 1"},
        {"/huge", std::string(kMalformed) + "Failed to read JSON: the manifest is larger than "
                                            "1048576 bytes at line 1025, column 1003"},
        {"/trickle", std::string(kMalformed) + "timed out reading response"},
        {"/cut", std::string(kMalformed) + "Failed to read JSON: response body closed before all "
                                           "bytes were read at line 1, column 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = server.url(c.path);
        ScopedEnv env("ORLUNE_MANIFEST_URL", url.c_str());
        const auto manifest = fetch_manifest(short_deadline());
        if (c.expected_error.empty()) {
            EXPECT_TRUE(manifest.ok()) << manifest.error();
        } else {
            ASSERT_FALSE(manifest.ok());
            EXPECT_EQ(manifest.error(), c.expected_error);
        }
    }
}

// The short deadline makes a redirect that is only followed once the deadline
// has passed fail instead of succeeding late.
TEST(FetchManifest, FollowsRedirectsOnKeptAliveConnectionsAtOnce) {
    LoopbackServer server(misbehave);
    for (const auto kind : testing_support::kRedirectBodyKinds) {
        for (const int redirects : {1, 4, 5}) {
            const std::string url =
                server.url(testing_support::kept_alive_path(kind, redirects, "/good"));
            SCOPED_TRACE(url);
            ScopedEnv env("ORLUNE_MANIFEST_URL", url.c_str());
            const auto manifest = fetch_manifest(short_deadline());
            if (redirects <= 4) {
                ASSERT_TRUE(manifest.ok()) << manifest.error();
                EXPECT_EQ(manifest->version, "2.0.1");
            } else {
                ASSERT_FALSE(manifest.ok());
                EXPECT_EQ(manifest.error(),
                          std::string(kUnreachable) + "Maximum (4) redirects followed");
            }
        }
    }
}

TEST(FetchManifest, RefusesUrlsWithoutAScheme) {
    LoopbackServer server(misbehave);
    const std::string host_port = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& url :
         {host_port + "/good", "localhost:" + std::to_string(server.port()) + "/good",
          "//" + host_port + "/good", "ftp://" + host_port + "/good"}) {
        SCOPED_TRACE(url);
        ScopedEnv env("ORLUNE_MANIFEST_URL", url.c_str());
        const auto manifest = fetch_manifest(short_deadline());
        ASSERT_FALSE(manifest.ok());
        EXPECT_TRUE(manifest.error().starts_with(kUnreachable)) << manifest.error();
        EXPECT_GT(manifest.error().size(), kUnreachable.size());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(FetchManifest, SendsTheClientsOwnUserAgentOnEveryRequest) {
    LoopbackServer server(misbehave);
    const std::string url = server.url(testing_support::kept_alive_path("empty", 1, "/good"));
    ScopedEnv env("ORLUNE_MANIFEST_URL", url.c_str());
    ASSERT_TRUE(fetch_manifest(short_deadline()).ok());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string expected =
        std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
    for (const auto& request : requests) EXPECT_EQ(request.header("User-Agent"), expected);
}

TEST(FetchManifest, DeadlineBeforeTheHeadersIsAReachFailure) {
    LoopbackServer server(misbehave);
    // The deadline runs from the start of the request, across every redirect:
    // three redirects of 400 ms each pass the 1 s deadline that each alone is within.
    for (const std::string path : {"/slow-headers", "/slow-hop/3/good"}) {
        SCOPED_TRACE(path);
        const std::string url = server.url(path);
        ScopedEnv env("ORLUNE_MANIFEST_URL", url.c_str());
        const auto manifest = fetch_manifest(short_deadline());
        ASSERT_FALSE(manifest.ok());
        EXPECT_TRUE(manifest.error().starts_with(std::string(kUnreachable) + "Operation timed out"))
            << manifest.error();
    }
}

TEST(FetchManifest, TrustsOnlyTheConfiguredRoots) {
    LoopbackServer server(
        [](const HttpRequest&, ResponseWriter& out) { out.respond(200, kGoodBody); },
        LoopbackServer::Scheme::https);
    const std::string url = server.url("/m");
    ScopedEnv env("ORLUNE_MANIFEST_URL", url.c_str());

    // TLS set-up under the sanitizers on a busy machine can take longer than
    // the short deadline of the other cases; this test is about trust only.
    HttpSettings test_root = short_deadline();
    test_root.overall_deadline = test_root.connect_deadline = 10s;
    test_root.trusted_roots_pem = testing_support::test_root_pem();
    const auto trusted = fetch_manifest(test_root);
    EXPECT_TRUE(trusted.ok()) << trusted.error();

    // The built-in Mozilla set does not know the test root.
    HttpSettings built_in = short_deadline();
    built_in.overall_deadline = built_in.connect_deadline = 10s;
    const auto refused = fetch_manifest(built_in);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with(kUnreachable)) << refused.error();
    EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();
}

TEST(FetchManifest, RefusesRedirectsToOtherSchemes) {
    LoopbackServer server([](const HttpRequest&, ResponseWriter& out) {
        out.redirect(302, "ftp://127.0.0.1/manifest");
    });
    const std::string url = server.url("/m");
    ScopedEnv env("ORLUNE_MANIFEST_URL", url.c_str());
    const auto manifest = fetch_manifest(short_deadline());
    ASSERT_FALSE(manifest.ok());
    EXPECT_TRUE(manifest.error().starts_with(kUnreachable)) << manifest.error();
}

}  // namespace
}  // namespace orlune
