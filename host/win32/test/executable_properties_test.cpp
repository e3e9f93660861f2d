// Reads the installer's resources back from an executable that links them,
// the way Windows and the shell read them.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring own_path() {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

// The version resource as GetFileVersionInfoW hands it to Explorer.
class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = own_path();
        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource";
        block_.resize(size);
        ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
    }

    template <typename T>
    const T* query(const std::wstring& sub_block, UINT* length = nullptr) {
        void* value = nullptr;
        UINT size = 0;
        if (!::VerQueryValueW(block_.data(), sub_block.c_str(), &value, &size)) return nullptr;
        if (length) *length = size;
        return static_cast<const T*>(value);
    }

    std::vector<BYTE> block_;
};

TEST_F(VersionResource, NumericVersionIsOnePointZero) {
    const auto* fixed = query<VS_FIXEDFILEINFO>(L"\\");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionResource, TextsAreTheProductsOwn) {
    UINT length = 0;
    const auto* translation = query<WORD>(L"\\VarFileInfo\\Translation", &length);
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);  // U.S. English
    EXPECT_EQ(translation[1], 1200);    // Unicode

    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } cases[] = {
        {L"CompanyName", L"Orlune"},       {L"FileDescription", L"Orlune Setup"},
        {L"ProductName", L"Orlune Setup"}, {L"FileVersion", L"1.0.0"},
        {L"ProductVersion", L"1.0.0"},
    };
    for (const auto& c : cases) {
        const auto* text = query<wchar_t>(std::wstring(L"\\StringFileInfo\\040904B0\\") + c.name);
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_STREQ(text, c.value) << c.name;
    }
}

#pragma pack(push, 2)
// The icon group as stored in an executable (the .ico directory with each
// image's file offset replaced by its RT_ICON resource id).
struct GroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct GroupEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bits_per_pixel;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

std::vector<BYTE> resource(const wchar_t* type, const wchar_t* name) {
    const HRSRC found = ::FindResourceW(nullptr, name, type);
    if (!found) return {};
    const HGLOBAL loaded = ::LoadResource(nullptr, found);
    const auto* data = static_cast<const BYTE*>(::LockResource(loaded));
    return std::vector<BYTE>(data, data + ::SizeofResource(nullptr, found));
}

std::uint32_t big_endian(const BYTE* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

TEST(IconGroup, HoldsSixPngImagesAt32BitsPerPixel) {
    const std::vector<BYTE> group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), sizeof(GroupHeader));
    GroupHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1);
    ASSERT_EQ(header.count, 6);
    ASSERT_EQ(group.size(), sizeof(GroupHeader) + header.count * sizeof(GroupEntry));

    const unsigned sizes[] = {16, 24, 32, 48, 64, 256};
    for (int i = 0; i < header.count; ++i) {
        GroupEntry entry;
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        const unsigned size = sizes[i];
        EXPECT_EQ(entry.width, size % 256) << size;  // 256 is written as 0
        EXPECT_EQ(entry.height, size % 256) << size;
        EXPECT_EQ(entry.bits_per_pixel, 32) << size;
        EXPECT_EQ(entry.planes, 1) << size;

        const std::vector<BYTE> image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
        ASSERT_EQ(image.size(), entry.bytes) << size;
        ASSERT_GE(image.size(), 26u) << size;
        EXPECT_EQ(std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8), 0) << size;
        EXPECT_EQ(std::memcmp(image.data() + 12, "IHDR", 4), 0) << size;
        EXPECT_EQ(big_endian(image.data() + 16), size) << "width";
        EXPECT_EQ(big_endian(image.data() + 20), size) << "height";
        EXPECT_EQ(image[24], 8) << size << ": bit depth";
        EXPECT_EQ(image[25], 6) << size << ": colour type RGBA";
    }

    // The shell loads the group as one icon at each size.
    for (const int size : {16, 32, 48, 256}) {
        const HICON icon = static_cast<HICON>(::LoadImageW(
            ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << size;
        if (icon) ::DestroyIcon(icon);
    }
}

// The manifest sits where the loader looks for it (its content is checked as
// XML by check_manifest.py; Wine ignores most of what it declares).
TEST(ApplicationManifest, IsEmbeddedForTheLoader) {
    const std::vector<BYTE> manifest = resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
    ASSERT_FALSE(manifest.empty());
    const std::string text(manifest.begin(), manifest.end());
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(text.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
              std::string::npos);
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

}  // namespace
