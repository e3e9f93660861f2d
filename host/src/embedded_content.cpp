#include "orlune/host/embedded_content.h"

#include <zlib.h>

#include <array>

#include "orlune/host/app_description.h"

namespace orlune::host {
namespace {

constexpr std::string_view kEntryPage = "/index.html";

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view strip_query_and_fragment(std::string_view path) {
    const auto cut = path.find_first_of("?#");
    return cut == std::string_view::npos ? path : path.substr(0, cut);
}

}  // namespace

const EmbeddedFile* find_embedded_file(std::string_view request_path) {
    std::string_view path = strip_query_and_fragment(request_path);
    if (path.empty() || path == "/") path = kEntryPage;
    for (const EmbeddedFile* file = embedded_files(); file->path != nullptr; ++file)
        if (path == file->path) return file;
    return nullptr;
}

Result<std::string> unpack(const EmbeddedFile& file) {
    std::string out(file.size, '\0');
    uLongf size = static_cast<uLongf>(file.size);
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, file.packed,
                              static_cast<uLong>(file.packed_size));
    if (rc != Z_OK || size != file.size)
        return fail(std::string("cannot unpack ") + file.path + ": " + zError(rc));
    return out;
}

std::string_view content_type_for(std::string_view path) {
    struct Kind {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Kind, 14> kKinds{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    }};
    for (const Kind& kind : kKinds)
        if (ends_with(path, kind.extension)) return kind.type;
    return "application/octet-stream";
}

ContentResponse respond_to(std::string_view request_path) {
    ContentResponse response;
    response.content_type = "text/plain; charset=utf-8";
    const EmbeddedFile* file = find_embedded_file(request_path);
    if (file == nullptr) {
        response.status = 404;
        response.body = "Not found";
        return response;
    }
    Result<std::string> body = unpack(*file);
    if (!body) {
        response.status = 500;
        response.body = body.error();
        return response;
    }
    response.content_type = std::string(content_type_for(file->path));
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (ends_with(file->path, ".html"))
        response.headers.emplace_back("Content-Security-Policy",
                                      std::string(kContentSecurityPolicy));
    response.body = std::move(body).value();
    return response;
}

}  // namespace orlune::host
