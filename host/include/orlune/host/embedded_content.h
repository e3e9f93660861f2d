#pragma once
// The page's files, compiled into the executable compressed (zlib) and
// decompressed only when the web view asks for one of them.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orlune/common/result.h"

namespace orlune::host {

struct EmbeddedFile {
    const char* path;  // "/index.html", "/assets/…"; nullptr ends the table
    const unsigned char* packed;
    std::size_t packed_size;
    std::size_t size;  // size after decompression
};

// The table generated at build time from the page's dist folder; one content
// library per page (the product's page, the test page) defines it.
const EmbeddedFile* embedded_files();

// One answer of the private origin to the web view.
struct ContentResponse {
    int status = 200;  // 200, or 404 when no such file is embedded
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers
    std::string body;
};

// The file for a request path ("/" is the entry page; a query or fragment is
// ignored), or nullptr.
const EmbeddedFile* find_embedded_file(std::string_view request_path);

// The decompressed bytes of one file.
Result<std::string> unpack(const EmbeddedFile& file);

// The MIME type the file is served with, by its extension.
std::string_view content_type_for(std::string_view path);

// The whole response for a request path: HTML files carry the content-security
// policy; every response forbids MIME sniffing.
ContentResponse respond_to(std::string_view request_path);

}  // namespace orlune::host
