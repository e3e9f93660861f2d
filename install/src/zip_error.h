#pragma once
// libzip's error texts, so that every road through an archive reports alike.

#include <zip.h>

#include <string>

namespace orlune {

// zip_error_t needs zip_error_fini on every path.
class ZipError {
public:
    ZipError() { zip_error_init(&error_); }
    explicit ZipError(int code) { zip_error_init_with_code(&error_, code); }
    ~ZipError() { zip_error_fini(&error_); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    zip_error_t* get() { return &error_; }
    std::string text() { return zip_error_strerror(&error_); }

private:
    zip_error_t error_;
};

// libzip's words for one of its error codes (ZIP_ER_*).
inline std::string zip_error_text(int code) {
    return ZipError(code).text();
}

}  // namespace orlune
