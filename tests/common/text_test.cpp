#include <gtest/gtest.h>

#include "orlune/common/text.h"

namespace orlune {
namespace {

struct TrimCase {
    const char* name;
    std::string input;
    std::string expected;
};

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, TrimsUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_unicode_whitespace(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    testing::Values(TrimCase{"empty", "", ""}, TrimCase{"only_spaces", " \t\r\n ", ""},
                    TrimCase{"ascii", "  1.2.3\n", "1.2.3"},
                    TrimCase{"inner_space_kept", " a b ", "a b"},
                    TrimCase{"nbsp_and_ideographic", "\u00A01.0\u3000", "1.0"},
                    TrimCase{"line_separator", "\u20281.0\u2029", "1.0"},
                    TrimCase{"zero_width_space_is_not_white", "\u200B1\u200B", "\u200B1\u200B"},
                    TrimCase{"invalid_byte_is_not_white", " \xFF ", "\xFF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Test, ValidityFollowsTheStandard) {
    EXPECT_TRUE(is_valid_utf8("Orlune \u2026 \U0001F600"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xE2\x80"));          // truncated
}

TEST(Utf8Test, BadSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(to_valid_utf8("a\xFF"
                            "b"),
              "a\uFFFD"
              "b");
    // A truncated three-byte sequence is one maximal bad subpart.
    EXPECT_EQ(to_valid_utf8("\xE2\x80"
                            "x"),
              "\uFFFD"
              "x");
    EXPECT_EQ(to_valid_utf8("ok"), "ok");
}

}  // namespace
}  // namespace orlune
