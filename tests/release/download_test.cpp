/*
 * Downloads packages from a server on the loopback address and checks the bytes, the digest, the
 * reported percents and the exact error texts. serve_package picks a response by its path, and the
 * tables in the tests name those paths, so a path and its row belong together. Errors come in two
 * kinds: "Download failed" when no usable response arrived, and "Download interrupted" when the
 * body broke off, was refused or stalled. The stall tests use handlers of their own and a clock
 * moved by hand, while the transfer itself stays real.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>

#include "kept_alive_redirects.h"
#include "loopback_server.h"
#include "orlune/release/digest.h"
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

// The percents the download reports, in order.
struct RecordedProgress {
    std::vector<std::uint32_t> percents;
    // The callback points at this object, which must therefore outlive the download it is passed
    // to.
    DownloadProgress report() {
        return [this](std::uint32_t percent) { percents.push_back(percent); };
    }
};

// A repeatable pattern: i * 131 alone would repeat every 256 bytes, and i / 977 shifts it as it
// goes on, so lost or misplaced pieces show up in the comparison.
std::string package_of(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return bytes;
}

const std::string kMillion = package_of(1'000'000);
// The size is repeated as text in the Content-Length headers and as chunk sizes below, so a change
// here has to be made there too.
const std::string kSmall = package_of(1234);

// Answers one request according to its path. Paths that belong to the shared redirect chains are
// taken first; a chain ends at one of the paths below, which then arrives as a request of its own.
void serve_package(const HttpRequest& request, ResponseWriter& out) {
    if (testing_support::serve_kept_alive_redirect(request, out)) return;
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
        // Neither a length nor chunked framing is sent, so the end of the connection is what ends
        // the body.
        out.head(200, {});
        out.send(kSmall);
    } else if (path == "/zero") {
        out.respond(200, "");
    } else if (path == "/gzip") {
        out.respond(200, testing_support::gzip(kMillion), {{"Content-Encoding", "gzip"}});
    } else if (path == "/gzip-broken") {
        // A gzip header, then a deflate block of the reserved type 3.
        out.respond(200, std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x07junk", 15),
                    {{"Content-Encoding", "gzip"}});
    } else if (path == "/gzip-cut") {
        // The whole response as framed, but the compressed stream stops half way.
        const std::string encoded = testing_support::gzip(kMillion);
        out.respond(200, std::string_view(encoded).substr(0, encoded.size() / 2),
                    {{"Content-Encoding", "gzip"}});
    } else if (path == "/gzip-empty") {
        out.respond(200, "", {{"Content-Encoding", "gzip"}});
    } else if (path == "/gzip-upper-case") {
        out.respond(200, testing_support::gzip(kMillion), {{"Content-Encoding", "GZIP"}});
    } else if (path.starts_with("/coded-")) {
        // Codings other than gzip are not decoded: the bytes arrive as sent.
        out.respond(200, kSmall, {{"Content-Encoding", path.substr(7)}});
    } else if (path == "/chunked-upper-case") {
        // The chunked framing wins over a Content-Length that disagrees with it.
        out.head(200, {{"Transfer-Encoding", "Chunked"}, {"Content-Length", "5"}});
        // Chunk sizes are hexadecimal: 200 is 512 and 2d2 is 722, together the 1234 bytes of
        // kSmall. The chunk of size 0 ends the body.
        out.send("200\r\n" + kSmall.substr(0, 512) + "\r\n" + "2d2\r\n" + kSmall.substr(512) +
                 "\r\n0\r\n\r\n");
    } else if (path == "/cut") {
        out.head(200, {{"Content-Length", std::to_string(kMillion.size())}});
        // Half of the declared bytes, so the client sees the connection close too early.
        out.send(std::string_view(kMillion).substr(0, kMillion.size() / 2));
    } else if (path == "/trickle") {
        // Still flowing when the deadline passes.
        out.head(200, {{"Content-Length", std::to_string(kSmall.size())}});
        out.trickle(kSmall, 10, 40ms);
    } else if (path == "/broken-chunks") {
        out.head(200, {{"Transfer-Encoding", "chunked"}});
        // One good chunk of four bytes, then "zz" where a hexadecimal size belongs: the framing
        // breaks after the body has begun.
        out.send("4\r\nabcd\r\nzz\r\n");
    } else if (path == "/kept-open") {
        // Keeps the connection open after the body, as a keep-alive server does.
        out.respond(200, kSmall);
        // The client has to finish by the declared length; waiting for the connection to close
        // would cost it these three seconds.
        out.pause(3s);
    } else if (path == "/gzip-kept-open") {
        out.respond(200, testing_support::gzip(kMillion), {{"Content-Encoding", "gzip"}});
        out.pause(3s);
    } else if (path == "/longer-than-declared") {
        // The body ends after the 1234 declared bytes, and what follows must not reach the
        // package.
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

// Equal neighbours count as rising, since several reads may fall on the same percent. An empty
// list passes too, so callers check for that first.
bool rising_within(const std::vector<std::uint32_t>& percents, std::uint32_t low,
                   std::uint32_t high) {
    return std::is_sorted(percents.begin(), percents.end()) &&
           std::all_of(percents.begin(), percents.end(),
                       [&](std::uint32_t p) { return p >= low && p <= high; });
}

TEST(DownloadPackage, CollectsTheBodyWithOneEventPerRead) {
    LoopbackServer server(serve_package);
    // `length_known` tells which percents to expect: a rise that ends at 70, or 40 for each read.
    // It is false when the header is absent or unreadable, when chunked framing overrides it, and
    // when gzip is decoded, because the header then counts the compressed bytes.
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
        {"/gzip-upper-case", &kMillion, false},
        {"/coded-br", &kSmall, true},
        {"/coded-deflate", &kSmall, true},
        {"/coded-zstd", &kSmall, true},
        {"/coded-x-orlune", &kSmall, true},
        {"/chunked-upper-case", &kSmall, false},
        {testing_support::kept_alive_path("empty", 1, "/declared"), &kMillion, true},
        {testing_support::kept_alive_path("empty", 4, "/declared"), &kMillion, true},
        {testing_support::kept_alive_path("body", 1, "/declared"), &kMillion, true},
        {testing_support::kept_alive_path("body", 4, "/declared"), &kMillion, true},
        {testing_support::kept_alive_path("chunked", 1, "/declared"), &kMillion, true},
        {testing_support::kept_alive_path("chunked", 4, "/declared"), &kMillion, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordedProgress progress;
        auto package = download_package(server.url(c.path), progress.report(), short_deadline());
        ASSERT_TRUE(package.ok()) << package.error();
        const auto& bytes = package->bytes;
        // Has to stop the test on a mismatch: std::equal below gets no end for the second range
        // and would read past a shorter one.
        ASSERT_EQ(bytes.size(), c.body->size());
        // The cast matters where char is signed: byte 0x80 would be -128 there and never equal
        // 128.
        EXPECT_TRUE(
            std::equal(bytes.begin(), bytes.end(), c.body->begin(),
                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
        // Hashed as it arrived: the digest of the bytes kept (decoded, for gzip).
        EXPECT_EQ(package->digest_text, sha256_hex(bytes));
        const auto& percents = progress.percents;
        ASSERT_FALSE(percents.empty());
        if (c.length_known) {
            EXPECT_TRUE(rising_within(percents, 18, 70));
            EXPECT_EQ(percents.back(), 70u);
        } else {
            // The number of reads is up to the network, so the expected list takes its length from
            // the actual one.
            EXPECT_EQ(percents, std::vector<std::uint32_t>(percents.size(), 40));
        }
    }
}

TEST(DownloadPackage, EmptyBodyGivesAnEmptyPackageAndNoEvent) {
    LoopbackServer server(serve_package);
    // With no body bytes there is no read to report. An empty body labelled gzip counts as an
    // empty package, unlike a compressed stream that breaks off, which is an error.
    for (const char* path : {"/zero", "/gzip-empty"}) {
        SCOPED_TRACE(path);
        RecordedProgress progress;
        auto package = download_package(server.url(path), progress.report(), short_deadline());
        ASSERT_TRUE(package.ok()) << package.error();
        EXPECT_TRUE(package->bytes.empty());
        EXPECT_EQ(package->digest_text, sha256_hex({}));
        EXPECT_TRUE(progress.percents.empty());
    }
}

TEST(DownloadPackage, ReportsEachFailureWithItsPrefix) {
    LoopbackServer server(serve_package);
    // Its certificate comes from a test root that the settings below do not list as trusted, so
    // the connection must be refused.
    LoopbackServer tls_server(serve_package, LoopbackServer::Scheme::https);
    struct Case {
        std::string url;
        std::string expected_prefix;
        std::string expected_rest;  // empty: only the prefix is fixed
    };
    // Where the wording is fixed, `expected_rest` continues the prefix and the two together must
    // equal the whole error. Redirects are followed four times: the chains of five fail here,
    // while those of four succeed in the test of complete bodies above.
    const Case cases[] = {
        {server.url("/missing"), "Download failed: ", server.url("/missing") + ": status code 404"},
        {"not a url at all", "Download failed: ", ""},
        {"ftp://127.0.0.1/package.zip", "Download failed: ", ""},
        {tls_server.url("/declared"), "Download failed: ", ""},  // unknown CA
        {server.url("/cut"),
         "Download interrupted: ", "response body closed before all bytes were read"},
        {server.url("/trickle"), "Download interrupted: ", "timed out reading response"},
        {server.url("/broken-chunks"), "Download interrupted: ", ""},
        {server.url("/gzip-broken"), "Download interrupted: ",
         "the gzip-encoded body could not be decoded: invalid block type"},
        {server.url("/gzip-cut"), "Download interrupted: ", "the gzip-encoded body ended early"},
        {"", "Download failed: ", "URL rejected: Bad scheme"},
        // No scheme: never guessed.
        {"127.0.0.1:" + std::to_string(server.port()) + "/declared", "Download failed: ", ""},
        {"localhost:" + std::to_string(server.port()) + "/declared", "Download failed: ", ""},
        // A NUL inside the URL does not cut it short.
        {server.url("/declared") + std::string(1, '\0') + "/more",
         "Download failed: ", "URL rejected: Malformed input to a URL function"},
        // The redirect past the fourth.
        {server.url(testing_support::kept_alive_path("empty", 5, "/declared")),
         "Download failed: ", "Maximum (4) redirects followed"},
        {server.url(testing_support::kept_alive_path("body", 5, "/declared")),
         "Download failed: ", "Maximum (4) redirects followed"},
        {server.url(testing_support::kept_alive_path("chunked", 5, "/declared")),
         "Download failed: ", "Maximum (4) redirects followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        RecordedProgress progress;
        HttpSettings settings = short_deadline();
        // The TLS case gets 5 s for both deadlines, so that there is time to reach the certificate
        // check.
        if (c.url.starts_with("https")) settings.overall_deadline = settings.connect_deadline = 5s;
        auto package = download_package(c.url, progress.report(), settings);
        ASSERT_FALSE(package.ok());
        EXPECT_TRUE(package.error().starts_with(c.expected_prefix)) << package.error();
        // Holds for the rows without a fixed rest as well: the prefix must be followed by some
        // reason.
        EXPECT_GT(package.error().size(), c.expected_prefix.size());
        if (!c.expected_rest.empty()) {
            EXPECT_EQ(package.error(), c.expected_prefix + c.expected_rest);
        }
        // These failures come before any package byte is accepted, so no percent may have been
        // shown. An interrupted download may have reported reads, so nothing is asked of it here.
        if (c.expected_prefix == "Download failed: ") {
            EXPECT_TRUE(progress.percents.empty());
        }
    }
}

TEST(DownloadPackage, SendsTheClientsOwnUserAgentOnEveryRequest) {
    LoopbackServer server(serve_package);
    RecordedProgress progress;
    // One redirect and then the package: two requests, which must both carry the header.
    ASSERT_TRUE(download_package(server.url(testing_support::kept_alive_path("body", 1, "/plus")),
                                 progress.report(), short_deadline())
                    .ok());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The version is asked of the linked library at run time, so the expectation follows an update
    // of libcurl.
    const std::string expected =
        std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
    for (const auto& request : requests) EXPECT_EQ(request.header("User-Agent"), expected);
}

TEST(DownloadPackage, FetchesOverTlsWithTheTrustedTestRoot) {
    LoopbackServer server(serve_package, LoopbackServer::Scheme::https);
    HttpSettings settings = short_deadline();
    settings.overall_deadline = settings.connect_deadline = 5s;
    // With this root trusted, the kind of server that was refused as unknown in the failure table
    // is accepted.
    settings.trusted_roots_pem = testing_support::test_root_pem();
    // Every hop of a redirect chain is its own TLS connection with the same roots.
    for (const std::string& path :
         {std::string("/declared"), testing_support::kept_alive_path("empty", 2, "/declared")}) {
        SCOPED_TRACE(path);
        RecordedProgress progress;
        auto package = download_package(server.url(path), progress.report(), settings);
        ASSERT_TRUE(package.ok()) << package.error();
        EXPECT_EQ(package->bytes.size(), kMillion.size());
        EXPECT_EQ(progress.percents.back(), 70u);
    }
}

// The limit is injected small here; the product's is a build setting.
TEST(DownloadPackage, StopsAtTheSizeLimit) {
    LoopbackServer server(serve_package);
    // One byte less than kSmall holds, so the last byte is the one that breaks the limit.
    const std::string too_large = "Download interrupted: the package is larger than 1233 bytes";
    struct Case {
        std::string path;
        std::uint64_t limit;
        std::string expected_error;  // empty: success
        bool refused_unread;         // no read reported: refused on its declared length
    };
    // For gzip the limit applies to the decoded bytes: kMillion decodes to 1,000,000, one more
    // than the 999,999 allowed.
    const Case cases[] = {
        {"/plus", 1234, "", false},         // exactly at the limit
        {"/plus", 1233, too_large, true},   // declared too large: refused before the body
        {"/none", 1233, too_large, false},  // no length: stopped as the bytes pass it
        {"/chunked", 1233, too_large, false},
        {"/gzip", 999'999, "Download interrupted: the package is larger than 999999 bytes", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        RecordedProgress progress;
        auto package =
            download_package(server.url(c.path), progress.report(), short_deadline(), c.limit);
        if (c.expected_error.empty()) {
            ASSERT_TRUE(package.ok()) << package.error();
        } else {
            ASSERT_FALSE(package.ok());
            EXPECT_EQ(package.error(), c.expected_error);
        }
        // When the flag is off nothing is asked of the progress, because reads that still fitted
        // the limit may have been reported.
        if (c.refused_unread) {
            EXPECT_TRUE(progress.percents.empty());
        }
    }
}

// The stall limit runs on a clock that the test moves, so that minutes of
// waiting take no time; the transfer still runs against a real server.
class ManualClock {
public:
    // The real clock is read once, at construction. After that the time stands still until
    // advance() is called, however long the transfer really takes.
    HttpSettings::Clock::time_point now() const {
        return start_ + std::chrono::milliseconds(elapsed_ms_.load());
    }
    void advance(std::chrono::milliseconds by) { elapsed_ms_ += by.count(); }

private:
    const HttpSettings::Clock::time_point start_ = HttpSettings::Clock::now();
    // Atomic because a server handler may advance the clock while the download reads it on the
    // test's thread.
    std::atomic<std::int64_t> elapsed_ms_{0};
};

// The product's package settings (no overall deadline, the stall limit)
// with the test's clock and nothing else changed.
HttpSettings package_settings_on(ManualClock& clock) {
    HttpSettings settings = package_http_settings();
    // Holds a reference, so the clock must outlive the settings and their copies.
    settings.clock = [&clock] { return clock.now(); };
    return settings;
}

TEST(DownloadPackage, SlowButSteadyBodyArrivesWhateverItsLength) {
    ManualClock clock;
    const HttpSettings settings = package_settings_on(clock);
    // Dereferenced without a check: the package settings must have a stall limit, which the last
    // test in the file pins at 60 s.
    const auto limit = *settings.stall_limit;
    LoopbackServer server([](const HttpRequest&, ResponseWriter& out) {
        out.head(200, {{"Content-Length", std::to_string(kSmall.size())}});
        out.trickle(kSmall, 124, 20ms);
    });
    RecordedProgress progress;
    std::uint32_t reads = 0;
    // Every read is followed by a wait just inside the limit.
    const DownloadProgress report = [&](std::uint32_t percent) {
        ++reads;
        progress.percents.push_back(percent);
        // Runs inside the progress callback, between one read and the next, so the download sees
        // 59 s of silence before each following read, 1 s short of the limit. If the limit were
        // counted from the start of the body, the second such wait would already pass it.
        clock.advance(limit - 1s);
    };
    const auto started = clock.now();
    auto package = download_package(server.url("/steady"), report, settings);
    ASSERT_TRUE(package.ok()) << package.error();
    EXPECT_EQ(package->bytes.size(), kSmall.size());
    // Several reads, so the body took minutes on the clock: far past the limit.
    EXPECT_GE(reads, 3u);
    EXPECT_GT(clock.now() - started, limit);
    EXPECT_EQ(progress.percents.back(), 70u);
}

TEST(DownloadPackage, StallLongerThanTheLimitEndsTheDownload) {
    ManualClock clock;
    const HttpSettings settings = package_settings_on(clock);
    const auto limit = *settings.stall_limit;
    // The two paths stall at different points: "/before-head" never gets a status line in time,
    // while other paths get the head and 600 bytes of 1234 and then silence.
    LoopbackServer server([&](const HttpRequest& request, ResponseWriter& out) {
        if (request.target == "/before-head") {
            // No answer at all, for longer than the limit.
            clock.advance(limit + 1s);
            out.pause(30s);  // returns as soon as the test ends
            out.respond(200, kSmall);
            return;
        }
        out.head(200, {{"Content-Length", std::to_string(kSmall.size())}});
        out.send(std::string_view(kSmall).substr(0, 600));
        // A real pause, so that no second read arrives while the client notices the clock, which
        // the progress callback has moved past the limit.
        out.pause(30s);
        out.send(std::string_view(kSmall).substr(600));
    });
    struct Case {
        std::string path;
        std::string error;
        // The log's line for a request that got no response at all.
        std::vector<std::string> no_response;
    };
    const Case cases[] = {
        {"/in-body", "Download interrupted: timed out reading response", {}},
        {"/before-head",
         "Download failed: timed out waiting for the response",
         {"HTTP GET " + server.url("/before-head") +
          " got no response: timed out waiting for the response"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordedProgress progress;
        // After the first read nothing more comes, for longer than the limit.
        const DownloadProgress report = [&](std::uint32_t percent) {
            // The list is empty during the first call alone, so the clock jumps once; the check
            // must therefore come before the push.
            if (progress.percents.empty()) clock.advance(limit + 1s);
            progress.percents.push_back(percent);
        };
        RecordingLog log;
        auto package = download_package(server.url(c.path), report, settings,
                                        built_in_package_size_limit(), log);
        ASSERT_FALSE(package.ok());
        EXPECT_EQ(package.error(), c.error);
        // An empty list is a real expectation for "/in-body": a response did arrive there, so the
        // log must not claim that none did.
        EXPECT_EQ(log.starting_with("HTTP GET "), c.no_response);
    }
}

// The overall deadline is measured by libcurl on its own clock, which no test
// can move: the settings show that only the manifest keeps one.
TEST(HttpSettingsTest, OnlyTheManifestHasAnOverallDeadline) {
    const HttpSettings manifest = manifest_http_settings();
    EXPECT_EQ(manifest.overall_deadline, 30s);
    EXPECT_EQ(manifest.connect_deadline, 30s);
    EXPECT_FALSE(manifest.stall_limit);
    const HttpSettings package = package_http_settings();
    // A large package on a slow line may take any length of time, so its total is not bounded; the
    // stall limit bounds the silence between reads instead. The manifest is the reverse: 30 s
    // overall and no stall limit.
    EXPECT_FALSE(package.overall_deadline);
    EXPECT_EQ(package.connect_deadline, 30s);
    EXPECT_EQ(package.stall_limit, 60s);
}

}  // namespace
}  // namespace orlune
