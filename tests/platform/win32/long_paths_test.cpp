#include "long_paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "orlune/platform/files.h"
#include "support/temp_folder.h"
#include "utf16.h"

namespace orlune::platform {
namespace {

using testing::TempFolder;
using win32::extended_length_path;
using win32::root_length;

TEST(LongPaths, AbsolutePathsBecomeFullExtendedLengthPaths) {
    const std::wstring deep = L"C:\\" + std::wstring(150, L'a') + L"\\" + std::wstring(150, L'b');
    const struct {
        const char* name;
        std::wstring path;
        std::wstring expected;
    } cases[] = {
        {"drive", L"C:\\Users\\O'Neil\\App Data\\Orlune.exe",
         L"\\\\?\\C:\\Users\\O'Neil\\App Data\\Orlune.exe"},
        {"drive root", L"D:\\", L"\\\\?\\D:\\"},
        {"folder with a trailing separator", L"C:\\Orlune\\", L"\\\\?\\C:\\Orlune\\"},
        {"forward slashes", L"C:/Users/me/Orlune/bin/core.dll",
         L"\\\\?\\C:\\Users\\me\\Orlune\\bin\\core.dll"},
        {"dot and dot-dot segments", L"C:\\Users\\me\\.\\Downloads\\..\\Orlune\\x.txt",
         L"\\\\?\\C:\\Users\\me\\Orlune\\x.txt"},
        {"dot-dot above the root", L"C:\\..\\..\\Orlune", L"\\\\?\\C:\\Orlune"},
        {"doubled separators", L"C:\\Users\\\\me\\\\\\Orlune", L"\\\\?\\C:\\Users\\me\\Orlune"},
        // The plain form drops a last segment's trailing dots and spaces; the
        // extended form would keep them and make a name Explorer cannot open.
        {"trailing dots and spaces", L"C:\\Orlune\\notes. .", L"\\\\?\\C:\\Orlune\\notes"},
        {"non-ASCII", L"C:\\Users\\J\u00fcrgen\\\u00d8rl\u00fcne \u65e5\u672c",
         L"\\\\?\\C:\\Users\\J\u00fcrgen\\\u00d8rl\u00fcne \u65e5\u672c"},
        {"longer than MAX_PATH", deep, L"\\\\?\\" + deep},
        {"UNC", L"\\\\server\\share\\Orlune\\x.txt", L"\\\\?\\UNC\\server\\share\\Orlune\\x.txt"},
        {"UNC with forward slashes and dot-dot", L"//server/share/a/../Orlune",
         L"\\\\?\\UNC\\server\\share\\Orlune"},
        // Already extended or a device: taken exactly as given.
        {"extended drive path", L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
        {"extended UNC path", L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {"device path", L"\\\\.\\pipe\\orlune", L"\\\\.\\pipe\\orlune"},
        // Relative: left for the system to resolve against the current folder.
        {"relative", L"Orlune\\x.txt", L"Orlune\\x.txt"},
        {"relative with dot-dot", L"..\\Orlune", L"..\\Orlune"},
        {"rooted on the current drive", L"\\Orlune\\x.txt", L"\\Orlune\\x.txt"},
        {"drive-relative", L"C:Orlune", L"C:Orlune"},
        {"empty", L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extended_length_path(c.path), c.expected) << c.name;
    }
}

TEST(LongPaths, Utf8PathsAreConvertedFirst) {
    EXPECT_EQ(extended_length_path(std::string("C:/Users/J\xC3\xBCrgen/../x")),
              L"\\\\?\\C:\\Users\\x");
    EXPECT_EQ(extended_length_path(std::string("dir/x")), L"dir/x");
}

TEST(LongPaths, RootLengthCoversEachForm) {
    const struct {
        std::wstring path;
        std::size_t expected;
    } cases[] = {
        {L"C:\\Orlune", 3},
        {L"C:", 2},
        {L"C:Orlune", 2},
        {L"\\\\server\\share\\Orlune", 15},
        {L"\\\\?\\C:\\Orlune", 7},
        {L"\\\\?\\UNC\\server\\share\\Orlune", 21},
        {L"\\\\.\\pipe\\orlune", 9},
        {L"\\Orlune", 1},
        {L"Orlune\\x", 0},
        {L"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(root_length(c.path), c.expected) << win32::to_utf8(c.path);
    }
}

// The file calls with a path of over 300 characters, whose folders alone are
// longer than the 248 a plain CreateDirectoryW accepts.
TEST(LongPaths, FilesAndFoldersBeyondMaxPathWork) {
    TempFolder temp;
    std::string folder = temp.file("deep");
    for (int level = 0; folder.size() < 300; ++level) {
        folder += "\\level " + std::to_string(level) + " " + std::string(40, 'x');
    }
    const std::string file = folder + "\\Orlune.exe";
    ASSERT_GT(file.size(), 300u);

    ASSERT_TRUE(create_directories(folder)) << file;
    EXPECT_TRUE(create_directories(folder + "\\")) << "an existing folder is fine";
    ASSERT_TRUE(write_file(file, "MZ")) << file;
    EXPECT_TRUE(path_exists(file));
    EXPECT_TRUE(folder_has_entries(folder));
    const auto listed = list_folder(folder);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "Orlune.exe");
    const auto content = read_file(file);
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(*content, "MZ");

    auto output = OutputFile::create(folder + "\\bin\\..\\streamed.dat");
    ASSERT_TRUE(output) << output.error();
    ASSERT_TRUE(output->write("abc", 3));
    ASSERT_TRUE(output->close());
    const auto streamed = read_file(folder + "/streamed.dat");
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_EQ(*streamed, "abc");
}

}  // namespace
}  // namespace orlune::platform
