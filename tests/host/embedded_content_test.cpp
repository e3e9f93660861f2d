// The fixture folder is embedded by the same build step as the real page.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "orlune/host/app_description.h"
#include "orlune/host/embedded_content.h"
#include "temp_folder.h"

namespace orlune::host {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;

std::string header(const ContentResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers)
        if (key == name) return value;
    return "";
}

TEST(EmbeddedContent, EveryFileComesBackByteForByteAndIsStoredCompressed) {
    const fs::path root = ORLUNE_CONTENT_FIXTURE;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string path = "/" + fs::relative(entry.path(), root).generic_string();
        const ContentResponse response = respond_to(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.body, read_text(entry.path())) << path;
    }
    EXPECT_EQ(files, 4u);
    // The zero-filled tail of the font compresses well: it is stored packed.
    const EmbeddedFile* font = find_embedded_file("/assets/fonts/glyphs.woff2");
    ASSERT_NE(font, nullptr);
    EXPECT_LT(font->packed_size, font->size);
}

TEST(EmbeddedContent, OnlyHtmlCarriesThePolicy) {
    const struct {
        const char* path;
        const char* type;
        bool policy;
    } cases[] = {
        {"/index.html", "text/html; charset=utf-8", true},
        {"/", "text/html; charset=utf-8", true},
        {"/index.html?x=1#top", "text/html; charset=utf-8", true},
        {"/assets/app.js", "text/javascript; charset=utf-8", false},
        {"/assets/style.css", "text/css; charset=utf-8", false},
        {"/assets/fonts/glyphs.woff2", "font/woff2", false},
    };
    for (const auto& c : cases) {
        const ContentResponse response = respond_to(c.path);
        EXPECT_EQ(response.status, 200) << c.path;
        EXPECT_EQ(response.content_type, c.type) << c.path;
        EXPECT_EQ(header(response, "Content-Security-Policy"),
                  c.policy ? std::string(kContentSecurityPolicy) : "")
            << c.path;
        EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff") << c.path;
    }
}

TEST(EmbeddedContent, PolicyTextHasEveryDirectiveInOrder) {
    EXPECT_EQ(kContentSecurityPolicy,
              "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
              "script-src 'self'; font-src 'self' data:; connect-src 'self' ipc: "
              "http://ipc.localhost; object-src 'none'; base-uri 'self'; frame-src 'none'");
}

TEST(EmbeddedContent, UnknownPathsAreNotFoundAndNothingIsReadFromDisk) {
    for (const char* path : {"/missing.html", "/assets", "/assets/", "/../CMakeLists.txt",
                             "/assets/../index.html", "index.html", "/INDEX.HTML"}) {
        const ContentResponse response = respond_to(path);
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_EQ(header(response, "Content-Security-Policy"), "") << path;
    }
}

TEST(EmbeddedContent, CorruptStoredBytesFailToUnpack) {
    const unsigned char garbage[] = {1, 2, 3, 4, 5};
    const EmbeddedFile broken{"/broken.js", garbage, sizeof garbage, 10};
    const Result<std::string> unpacked = unpack(broken);
    ASSERT_FALSE(unpacked.ok());
    EXPECT_THAT(unpacked.error(), ::testing::HasSubstr("/broken.js"));
}

}  // namespace
}  // namespace orlune::host
