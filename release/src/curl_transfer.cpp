#include "curl_transfer.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gzip_decoder.h"
#include "orlune/common/text.h"
#include "orlune/release/content_length.h"
#include "transfer_log.h"
#include "trusted_roots.h"

namespace orlune {
namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

constexpr long kReadBufferSize = 65'536;
constexpr const char* kOfferGzip = "Accept-Encoding: gzip";

std::string_view trim_http_space(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() &&
           (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    return v;
}

// Calls `each` with every non-empty token of a comma-separated header value.
template <typename Each>
void for_each_token(std::string_view value, Each each) {
    while (!value.empty()) {
        const auto comma = value.find(',');
        const std::string_view token = trim_http_space(value.substr(0, comma));
        if (!token.empty()) each(token);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
}

// The URL as written, parsed without guessing a scheme. A NUL inside would
// cut the text short for libcurl, so it is refused rather than passed on.
struct ParsedUrl {
    UrlHandle handle;
    std::string error;
};

// Unknown schemes parse, so that the transfer refuses them with the client's
// own "not supported" text, for the first URL and for redirects alike.
constexpr unsigned int kUrlFlags = CURLU_NON_SUPPORT_SCHEME;
// A Location is resolved against the URL that answered with it, as a
// browser does; spaces and bytes outside ASCII in it are percent-encoded.
constexpr unsigned int kLocationFlags = kUrlFlags | CURLU_URLENCODE | CURLU_ALLOW_SPACE;

// libcurl's own wording for a URL it will not use, followed by the parser's reason.
constexpr std::string_view kUrlRejectedPrefix = "URL rejected: ";
constexpr std::string_view kNoClientText = "could not create an HTTP client";

std::string url_rejected(CURLUcode code) {
    return std::string(kUrlRejectedPrefix) + curl_url_strerror(code);
}

ParsedUrl parse_url(std::string_view url) {
    if (url.find('\0') != std::string_view::npos)
        return {nullptr, url_rejected(CURLUE_MALFORMED_INPUT)};
    UrlHandle handle(curl_url());
    if (!handle) return {nullptr, url_rejected(CURLUE_OUT_OF_MEMORY)};
    const CURLUcode code =
        curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), kUrlFlags);
    if (code != CURLUE_OK) return {nullptr, url_rejected(code)};
    return {std::move(handle), {}};
}

// The whole URL as libcurl writes it; empty for a URL that did not parse.
std::string url_text(const ParsedUrl& parsed) {
    if (!parsed.handle) return {};
    char* text = nullptr;
    if (curl_url_get(parsed.handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
    std::string url(text);
    curl_free(text);
    return url;
}

ParsedUrl resolve_location(CURLU* base, const std::string& location) {
    UrlHandle next(curl_url_dup(base));
    if (!next) return {nullptr, url_rejected(CURLUE_OUT_OF_MEMORY)};
    const CURLUcode code =
        curl_url_set(next.get(), CURLUPART_URL, location.c_str(), kLocationFlags);
    if (code != CURLUE_OK) return {nullptr, url_rejected(code)};
    return {std::move(next), {}};
}

// What the request of one hop learnt, and the state shared with libcurl's
// callbacks while it runs.
struct Hop {
    CURL* handle = nullptr;
    TransferHandlers* handlers = nullptr;
    const std::string* first_url = nullptr;
    int redirects_before = 0;

    ResponseHead head;                    // of the response being received
    std::optional<std::string> location;  // the first Location header
    bool chunked = false;
    bool content_length_seen = false;  // only the first header counts
    std::vector<std::string> codings;  // Content-Encoding, in the order applied
    bool redirect = false;             // a redirect to follow: the hop ends with its headers
    bool final_head_seen = false;
    // The body ends after this many bytes on the wire (from Content-Length).
    // libcurl's own reading of the header is switched off: it refuses values
    // that are taken here as "unknown", so the framing is done here.
    std::optional<std::uint64_t> framed_length;
    std::uint64_t wire_bytes = 0;  // body bytes taken from the wire, before decoding
    std::unique_ptr<GzipDecoder> gzip;
    bool body_complete = false;
    std::optional<std::string> stopped;  // why a callback stopped the transfer
    TransferStatus stopped_as = TransferStatus::body_failed;

    // The stall limit: the clock it runs on, and when a byte last arrived
    // (the hop's start until the first one).
    std::function<HttpSettings::Clock::time_point()> clock;
    std::optional<std::chrono::milliseconds> stall_limit;
    HttpSettings::Clock::time_point last_arrival{};

    void arrived() {
        if (stall_limit) last_arrival = clock();
    }

    // False, with the outcome set, once nothing has arrived for longer than
    // the stall limit.
    bool within_stall_limit() {
        if (!stall_limit || clock() - last_arrival <= *stall_limit) return true;
        if (final_head_seen)
            stop(TransferStatus::body_failed, std::string(kTimedOutReadingText));
        else
            stop(TransferStatus::unreachable, std::string(kTimedOutWaitingText));
        return false;
    }

    void start_response() {
        head = ResponseHead{};
        location.reset();
        chunked = false;
        content_length_seen = false;
        codings.clear();
    }

    // Only a body whose one coding is gzip is decoded; "identity" is no coding.
    bool gzip_alone() const {
        std::vector<std::string_view> applied;
        for (const auto& c : codings)
            if (!equals_ignoring_ascii_case(c, "identity")) applied.push_back(c);
        return applied.size() == 1 && (equals_ignoring_ascii_case(applied[0], "gzip") ||
                                       equals_ignoring_ascii_case(applied[0], "x-gzip"));
    }

    // The headers of one response are complete. False stops the hop.
    bool finish_head() {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        head.status = status;
        if (status < 200) return true;  // interim response; the real one follows
        if (status >= 300 && status <= 398 && location) {
            redirect = true;
            return false;  // its body, however framed, is of no use
        }
        log_response(*handlers->log, status, effective_url());
        final_head_seen = true;
        if (status >= 400) {
            stop(TransferStatus::unreachable, status_description(status));
            return false;
        }
        if (gzip_alone()) {
            head.body_decoded = true;
            gzip = std::make_unique<GzipDecoder>();
        }
        // A chunked body frames itself; a Content-Length beside it says nothing
        // about the body (RFC 9112, section 6.3), so no length is declared.
        if (chunked) head.declared_length.reset();
        framed_length = head.declared_length;
        if (handlers->on_head && !handlers->on_head(head)) {
            stop(TransferStatus::body_failed, handlers->stop_text);
            return false;
        }
        if (framed_length == 0u) {
            body_complete = true;
            return false;  // nothing to read; do not wait for the server to close
        }
        return true;
    }

    void stop(TransferStatus as, std::string text) {
        stopped = std::move(text);
        stopped_as = as;
    }

    // Passes one piece of the body on, decoding it when it is gzip.
    bool deliver(std::span<const std::uint8_t> bytes) {
        if (!gzip) {
            if (handlers->on_body(bytes)) return true;
            stop(TransferStatus::body_failed, handlers->stop_text);
            return false;
        }
        switch (gzip->feed(bytes, handlers->on_body)) {
            case GzipDecoder::Step::more:
                return true;
            case GzipDecoder::Step::stopped_by_sink:
                stop(TransferStatus::body_failed, handlers->stop_text);
                return false;
            case GzipDecoder::Step::failed:
                stop(TransferStatus::body_failed, gzip->error());
                return false;
        }
        return false;
    }

    std::string effective_url() const {
        const char* effective = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
        return effective ? effective : *first_url;
    }

    std::string status_description(long status) const {
        std::string text = effective_url() + ": status code " + std::to_string(status);
        if (redirects_before > 0) text += " (redirected from " + *first_url + ")";
        return text;
    }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::size_t length = size * count;
    hop.arrived();
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        hop.start_response();
        return length;
    }
    if (trim_http_space(line).empty()) return hop.finish_head() ? length : 0;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_http_space(line.substr(colon + 1));
    if (equals_ignoring_ascii_case(name, "Content-Length")) {
        if (!hop.content_length_seen) {
            hop.content_length_seen = true;
            hop.head.declared_length = parse_content_length(line.substr(colon + 1));
        }
    } else if (equals_ignoring_ascii_case(name, "Content-Encoding")) {
        for_each_token(value, [&](std::string_view c) { hop.codings.emplace_back(c); });
    } else if (equals_ignoring_ascii_case(name, "Location")) {
        // An empty Location names nowhere to go: the response is then final.
        if (!hop.location && !value.empty()) hop.location = std::string(value);
    } else if (equals_ignoring_ascii_case(name, "Transfer-Encoding")) {
        for_each_token(value, [&](std::string_view c) {
            if (equals_ignoring_ascii_case(c, "chunked")) hop.chunked = true;
        });
    }
    return length;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::size_t length = size * count;
    if (length > 0) hop.arrived();
    // Headers always end with their empty line first; be safe anyway.
    if (!hop.final_head_seen && !hop.finish_head()) return 0;
    if (length == 0 || hop.body_complete) return 0;
    std::size_t take = length;
    if (hop.framed_length)
        take = static_cast<std::size_t>(
            std::min<std::uint64_t>(take, *hop.framed_length - hop.wire_bytes));
    if (!hop.deliver(std::span(reinterpret_cast<const std::uint8_t*>(data), take))) return 0;
    hop.wire_bytes += take;
    if (hop.framed_length && hop.wire_bytes == *hop.framed_length) {
        // Whole body in: stop here rather than wait for a kept-alive connection to close.
        hop.body_complete = true;
        return 0;
    }
    return length;
}

// libcurl calls this many times a second while data flows and about once a
// second while it waits; a non-zero answer ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Hop*>(user)->within_stall_limit() ? 0 : 1;
}

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef ORLUNE_NO_OPENSSL_CONFIG
        // OpenSSL reads its configuration once, at its first initialisation,
        // from OPENSSL_CONF or a folder fixed at build time; on Windows that
        // folder is one any user may be able to create, and a planted
        // configuration can change or break every TLS connection. Initialising
        // without it first makes libcurl's own request to load it a no-op.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#endif
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

long milliseconds_at_least_one(std::chrono::milliseconds ms) {
    return static_cast<long>(std::max<std::chrono::milliseconds::rep>(ms.count(), 1));
}

// The outcome of a hop whose final response has arrived (or not).
TransferOutcome outcome_of(Hop& hop, CURLcode code, const char* error_text) {
    const auto body_end = [&]() -> TransferOutcome {
        // An empty body labelled gzip is taken as empty, not as a cut stream.
        if (hop.gzip && hop.wire_bytes > 0 && !hop.gzip->finished())
            return {TransferStatus::body_failed, std::string(kGzipEndedEarlyText)};
        return {};
    };
    if (hop.body_complete) return body_end();
    if (code == CURLE_OK) {
        if (!hop.final_head_seen && !hop.finish_head())
            return {hop.stopped_as, hop.stopped.value_or(std::string())};
        if (hop.body_complete) return body_end();
        if (hop.framed_length && hop.wire_bytes < *hop.framed_length)
            return {TransferStatus::body_failed, std::string(kClosedEarlyText)};
        return body_end();
    }
    if (hop.stopped) return {hop.stopped_as, *hop.stopped};
    const std::string description = error_text[0] ? error_text : curl_easy_strerror(code);
    if (!hop.final_head_seen) return {TransferStatus::unreachable, description};
    if (code == CURLE_OPERATION_TIMEDOUT)
        return {TransferStatus::body_failed, std::string(kTimedOutReadingText)};
    if (code == CURLE_PARTIAL_FILE)
        return {TransferStatus::body_failed, std::string(kClosedEarlyText)};
    return {TransferStatus::body_failed, description};
}

}  // namespace

const std::string& client_identification() {
    static const std::string text =
        std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
    return text;
}

TransferOutcome http_get(std::string_view url, const HttpSettings& settings,
                         TransferHandlers& handlers) {
    global_init_once();
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (settings.overall_deadline) deadline = Clock::now() + *settings.overall_deadline;
    const auto stall_clock =
        settings.clock ? settings.clock : std::function<Clock::time_point()>(Clock::now);
    const std::string first_url(url);
    const std::string_view roots =
        settings.trusted_roots_pem ? *settings.trusted_roots_pem : built_in_trusted_roots_pem();
    HeaderList headers(curl_slist_append(nullptr, kOfferGzip));
    if (!headers) return {TransferStatus::unreachable, curl_easy_strerror(CURLE_OUT_OF_MEMORY)};

    ParsedUrl parsed = parse_url(first_url);
    for (int redirects = 0;; ++redirects) {
        if (!parsed.handle) return {TransferStatus::unreachable, parsed.error};
        EasyHandle easy(curl_easy_init());
        if (!easy) return {TransferStatus::unreachable, std::string(kNoClientText)};
        CURL* h = easy.get();

        Hop hop;
        hop.handle = h;
        hop.handlers = &handlers;
        hop.first_url = &first_url;
        hop.redirects_before = redirects;
        hop.clock = stall_clock;
        hop.stall_limit = settings.stall_limit;
        hop.arrived();
        curl_blob roots_blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
        char error_text[CURL_ERROR_SIZE] = {};

        curl_easy_setopt(h, CURLOPT_CURLU, parsed.handle.get());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_USERAGENT, client_identification().c_str());
        // gzip is offered, and decoded here; libcurl decodes nothing.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        // No proxy, whatever the environment says.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        auto connect_deadline = settings.connect_deadline;
        if (deadline) {
            // Every hop shares the one deadline that started with the request.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds_at_least_one(left));
            connect_deadline = std::min(connect_deadline, left);
        }
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, milliseconds_at_least_one(connect_deadline));
        if (settings.stall_limit) {
            curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        }
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReadBufferSize);
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        // Only the embedded roots: never the system store.
        curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots_blob);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_bytes);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);

        const CURLcode code = curl_easy_perform(h);
        // A request that got no response is logged with why: the client's
        // words, or ours when the stall limit ended the wait.
        if (code != CURLE_OK && !hop.redirect && !hop.final_head_seen)
            log_no_response(*handlers.log, hop.effective_url(),
                            hop.stopped     ? *hop.stopped
                            : error_text[0] ? error_text
                                            : curl_easy_strerror(code));
        if (!hop.redirect) return outcome_of(hop, code, error_text);

        if (redirects == kMaxRedirects) {
            log_redirect(*handlers.log, hop.head.status, hop.effective_url(), "",
                         kTooManyRedirectsText);
            return {TransferStatus::unreachable, std::string(kTooManyRedirectsText)};
        }
        parsed = resolve_location(parsed.handle.get(), *hop.location);
        log_redirect(*handlers.log, hop.head.status, hop.effective_url(), url_text(parsed),
                     parsed.error);
    }
}

}  // namespace orlune
