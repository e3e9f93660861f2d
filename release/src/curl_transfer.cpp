#include "curl_transfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "orlune/common/text.h"
#include "orlune/release/content_length.h"
#include "trusted_roots.h"

namespace orlune {
namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

constexpr long kReadBufferSize = 65'536;
constexpr long kMaxRedirects = 4;

bool contains_gzip(std::string_view value) {
    for (std::size_t i = 0; i + 4 <= value.size(); ++i)
        if (equals_ignoring_ascii_case(value.substr(i, 4), "gzip")) return true;
    return false;
}

std::string_view trim_http_space(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() &&
           (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    return v;
}

// State shared with libcurl's callbacks for one transfer.
struct Exchange {
    CURL* handle = nullptr;
    std::string first_url;
    TransferHandlers* handlers = nullptr;
    std::string_view abort_text;

    ResponseHead head;  // of the response being received
    bool has_location = false;
    bool chunked = false;
    bool content_length_seen = false;  // only the first header counts
    bool final_head_seen = false;
    // The body ends after this many bytes on the wire (from Content-Length).
    // libcurl's own reading of the header is switched off: it refuses values
    // that are taken here as "unknown", so the framing is done here.
    std::optional<std::uint64_t> framed_length;
    std::uint64_t delivered = 0;  // bytes passed on, after any decoding
    bool body_complete = false;
    std::optional<std::string> stopped;  // why a callback stopped the transfer
    bool stopped_as_unreachable = false;

    // Headers of the response that ends the exchange: not 1xx, not a redirect
    // that libcurl goes on to follow.
    bool finish_head() {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        head.status = status;
        if (status < 200) return true;  // interim response; the real one follows
        if (status >= 300 && status <= 399 && has_location) return true;
        final_head_seen = true;
        if (status >= 400) {
            stopped = status_description(status);
            stopped_as_unreachable = true;
            return false;
        }
        // A chunked body frames itself; Content-Length is then meaningless.
        if (!chunked) framed_length = head.declared_length;
        if (handlers->on_head) handlers->on_head(head);
        if (framed_length == 0u) {
            body_complete = true;
            return false;  // nothing to read; do not wait for the server to close
        }
        return true;
    }

    std::uint64_t wire_bytes() const {
        curl_off_t received = 0;
        curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received);
        return static_cast<std::uint64_t>(received);
    }

    std::string status_description(long status) const {
        const char* effective = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
        long redirects = 0;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
        std::string text = std::string(effective ? effective : first_url) + ": status code " +
                           std::to_string(status);
        if (redirects > 0) text += " (redirected from " + first_url + ")";
        return text;
    }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        ex.head = ResponseHead{};
        ex.has_location = false;
        ex.chunked = false;
        ex.content_length_seen = false;
        return length;
    }
    if (trim_http_space(line).empty()) return ex.finish_head() ? length : 0;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_http_space(line.substr(colon + 1));
    if (equals_ignoring_ascii_case(name, "Content-Length")) {
        if (!ex.content_length_seen) {
            ex.content_length_seen = true;
            ex.head.declared_length = parse_content_length(line.substr(colon + 1));
        }
    } else if (equals_ignoring_ascii_case(name, "Content-Encoding")) {
        if (contains_gzip(value)) ex.head.body_decoded = true;
    } else if (equals_ignoring_ascii_case(name, "Location")) {
        ex.has_location = true;
    } else if (equals_ignoring_ascii_case(name, "Transfer-Encoding")) {
        if (value.find("chunked") != std::string_view::npos) ex.chunked = true;
    }
    return length;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    if (!ex.final_head_seen) {
        // Headers without the closing line never reach here; be safe anyway.
        if (!ex.finish_head()) return 0;
    }
    if (length == 0 || ex.body_complete) return 0;
    std::size_t take = length;
    const bool framed_here = ex.framed_length && !ex.head.body_decoded;
    if (framed_here)
        take = static_cast<std::size_t>(
            std::min<std::uint64_t>(take, *ex.framed_length - ex.delivered));
    if (!ex.handlers->on_body(std::span(reinterpret_cast<const std::uint8_t*>(data), take))) {
        ex.stopped = std::string(ex.abort_text);
        return 0;
    }
    ex.delivered += take;
    if (framed_here && ex.delivered == *ex.framed_length) {
        // Whole body in: stop here rather than wait for a kept-alive connection to close.
        ex.body_complete = true;
        return 0;
    }
    return length;
}

// Called by libcurl after every read. A decoded body is framed by the bytes on
// the wire, which only libcurl counts; all decoded bytes of a read have been
// delivered by the time this runs.
int on_transfer_progress(void* user, curl_off_t, curl_off_t wire_now, curl_off_t, curl_off_t) {
    auto& ex = *static_cast<Exchange*>(user);
    if (ex.final_head_seen && ex.framed_length && ex.head.body_decoded && wire_now >= 0 &&
        static_cast<std::uint64_t>(wire_now) >= *ex.framed_length) {
        ex.body_complete = true;
        return 1;
    }
    return 0;
}

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

TransferOutcome http_get(std::string_view url, const HttpSettings& settings,
                         TransferHandlers& handlers, std::string_view abort_text) {
    global_init_once();
    EasyHandle easy(curl_easy_init());
    if (!easy) return {TransferStatus::unreachable, "could not create an HTTP client"};
    CURL* h = easy.get();

    Exchange ex;
    ex.handle = h;
    ex.first_url = std::string(url);
    ex.handlers = &handlers;
    ex.abort_text = abort_text;

    const std::string_view roots =
        settings.trusted_roots_pem ? *settings.trusted_roots_pem : built_in_trusted_roots_pem();
    curl_blob roots_blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, ex.first_url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // No proxy, whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.overall_deadline.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connect_deadline.count()));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReadBufferSize);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // Only the embedded roots: never the system store.
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots_blob);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_transfer_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);

    const CURLcode code = curl_easy_perform(h);
    if (ex.body_complete) return {};
    if (code == CURLE_OK) {
        // A final response with an empty body passes no byte to the write callback.
        if (!ex.final_head_seen && !ex.finish_head())
            return {TransferStatus::unreachable, *ex.stopped};
        if (ex.body_complete) return {};
        if (ex.framed_length) {
            const std::uint64_t got = ex.head.body_decoded ? ex.wire_bytes() : ex.delivered;
            if (got < *ex.framed_length)
                return {TransferStatus::body_failed, std::string(kClosedEarlyText)};
        }
        return {};
    }
    if (ex.stopped) {
        return {
            ex.stopped_as_unreachable ? TransferStatus::unreachable : TransferStatus::body_failed,
            *ex.stopped};
    }
    const std::string description = error_text[0] ? error_text : curl_easy_strerror(code);
    if (!ex.final_head_seen) return {TransferStatus::unreachable, description};
    if (code == CURLE_OPERATION_TIMEDOUT)
        return {TransferStatus::body_failed, std::string(kTimedOutReadingText)};
    if (code == CURLE_PARTIAL_FILE)
        return {TransferStatus::body_failed, std::string(kClosedEarlyText)};
    return {TransferStatus::body_failed, description};
}

}  // namespace orlune
