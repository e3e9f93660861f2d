#include "orlune/install/archive_names.h"
#include "orlune/install/windows_names.h"

#include "orlune/platform/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace orlune {
namespace {

struct NameCase {
    std::string name;
    std::optional<std::string> expected;  // nothing: the entry is skipped
};

class SafeRelativePath : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeRelativePath, JudgesTheName) {
    // The expectations are written with '/'; names come out with the platform's separator.
    std::optional<std::string> expected = GetParam().expected;
    if (expected) std::replace(expected->begin(), expected->end(), '/', platform::path_separator());
    EXPECT_EQ(safe_relative_path(GetParam().name), expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeRelativePath,
    ::testing::Values(
        // Passing names keep their components; every separator becomes the platform's.
        NameCase{"readme.txt", "readme.txt"}, NameCase{"bin/app.dll", "bin/app.dll"},
        NameCase{"bin\\plugins\\x.dll", "bin/plugins/x.dll"}, NameCase{"a/b\\c.txt", "a/b/c.txt"},
        NameCase{"a/../b.txt", "a/../b.txt"}, NameCase{"./x.txt", "./x.txt"},
        NameCase{"a/./../b", "a/./../b"}, NameCase{"data/", "data/"}, NameCase{"a//b", "a//b"},
        // Ordinary names next to the ones Windows reserves.
        NameCase{"COM10.txt", "COM10.txt"}, NameCase{"lpt10", "lpt10"},
        NameCase{"CONSOLE.txt", "CONSOLE.txt"}, NameCase{"nul_x/a", "nul_x/a"},
        NameCase{"AUX2", "AUX2"}, NameCase{".hidden", ".hidden"}, NameCase{"a.b.c", "a.b.c"},
        NameCase{"COM\u00b9x", "COM\u00b9x"}, NameCase{" lead", " lead"},
        // Climbing above the location.
        NameCase{"../evil.txt", std::nullopt}, NameCase{"..\\evil.txt", std::nullopt},
        NameCase{"a/../../b.txt", std::nullopt}, NameCase{"a\\..\\..\\b.txt", std::nullopt},
        NameCase{"a/..\\../b", std::nullopt}, NameCase{"./../x", std::nullopt},
        NameCase{"..", std::nullopt},
        // Roots, shares and drives.
        NameCase{"/abs.txt", std::nullopt}, NameCase{"\\abs.txt", std::nullopt},
        NameCase{"\\\\server\\share\\x.txt", std::nullopt},
        NameCase{"//server/share/x.txt", std::nullopt}, NameCase{"C:\\x.txt", std::nullopt},
        NameCase{"C:x.txt", std::nullopt}, NameCase{"c:/x.txt", std::nullopt},
        NameCase{"sub/D:/x.txt", std::nullopt},
        // A NUL anywhere.
        NameCase{std::string("evil\0.txt", 9), std::nullopt},
        // Names Windows cannot store as written, in any component: devices
        // (any case, any extension, superscript digits), a trailing dot or
        // space, a stream or another forbidden character, a control character.
        NameCase{"CON", std::nullopt}, NameCase{"bin/nul.dll", std::nullopt},
        NameCase{"Aux.tar.gz/x", std::nullopt}, NameCase{"prn", std::nullopt},
        NameCase{"NUL .txt", std::nullopt}, NameCase{"com1", std::nullopt},
        NameCase{"COM9.log", std::nullopt}, NameCase{"a/LpT5/b", std::nullopt},
        NameCase{"COM0.txt", std::nullopt}, NameCase{"lpt0", std::nullopt},
        NameCase{"Lpt0 .dll/x", std::nullopt}, NameCase{"COM\u00b9.txt", std::nullopt},
        NameCase{"lpt\u00b3", std::nullopt}, NameCase{"CONIN$", std::nullopt},
        NameCase{"conout$.txt", std::nullopt}, NameCase{"readme.", std::nullopt},
        NameCase{"readme ", std::nullopt}, NameCase{"dir./x.txt", std::nullopt},
        NameCase{"dir /x.txt", std::nullopt}, NameCase{"...", std::nullopt},
        NameCase{"a/. /b", std::nullopt}, NameCase{"1:x", std::nullopt},
        NameCase{"file.txt:hidden", std::nullopt}, NameCase{"a<b", std::nullopt},
        NameCase{"a>b", std::nullopt}, NameCase{"say \"hi\"", std::nullopt},
        NameCase{"a|b", std::nullopt}, NameCase{"what?", std::nullopt},
        NameCase{"*.txt", std::nullopt}, NameCase{"tab\tname", std::nullopt},
        NameCase{"bell\x07", std::nullopt}, NameCase{"dir\x1f/x", std::nullopt}));

TEST(WindowsNameFault, NamesTheComponentAndTheReason) {
    struct FaultCase {
        std::string component;
        std::optional<std::string> expected;
    };
    const FaultCase cases[] = {
        {"readme.txt", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
        {"Com1.txt", "\"Com1.txt\" is a device name that Windows reserves"},
        {"x. ", "\"x. \" ends with a dot or a space, which Windows drops"},
        {"a:b",
         "\"a:b\" holds a character that Windows does not allow in names (<>:\"|?* or a "
         "control character)"},
        // A forbidden character is named before a device or a trailing dot.
        {"NUL?.",
         "\"NUL?.\" holds a character that Windows does not allow in names (<>:\"|?* or "
         "a control character)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component);
        EXPECT_EQ(windows_name_fault(c.component), c.expected);
    }
}

TEST(DirectoryEntry, IsRecognisedByEitherTrailingSeparator) {
    EXPECT_TRUE(is_directory_entry("data/"));
    EXPECT_TRUE(is_directory_entry("data\\"));
    EXPECT_FALSE(is_directory_entry("data"));
    EXPECT_FALSE(is_directory_entry(""));
}

TEST(Cp437, DecodesHighBytesAndKeepsAscii) {
    EXPECT_EQ(decode_cp437("abc/Z.txt"), "abc/Z.txt");
    EXPECT_EQ(decode_cp437("\x84\x94\x81"), "\u00e4\u00f6\u00fc");
    EXPECT_EQ(decode_cp437("\xe1\xff"), "\u00df\u00a0");
    EXPECT_EQ(decode_cp437("\xb0\xdb"), "\u2591\u2588");
}

}  // namespace
}  // namespace orlune
