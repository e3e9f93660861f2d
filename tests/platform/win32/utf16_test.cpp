/*
 * Runs tables of text through to_utf8 and to_utf16 and compares the results with exact code units
 * and bytes. Well-formed text is checked in both directions. Damaged text is checked in one
 * direction, since a replacement character no longer tells what it replaced and the way back could
 * not restore the input.
 */
#include "utf16.h"

#include <gtest/gtest.h>

namespace orlune::platform::win32 {
namespace {

// Both strings hold the same text, except in the surrogate table, where `utf8` is the repaired
// form.
struct Utf16Case {
    const char* name;
    std::wstring utf16;
    std::string utf8;
};

// Well-formed text converts both ways unchanged.
TEST(Utf16, RoundTripsWellFormedText) {
    const Utf16Case cases[] = {
        {"empty", L"", ""},
        {"ascii path", L"C:\\Users\\ann\\AppData", "C:\\Users\\ann\\AppData"},
        {"two-byte", L"O'N\u00e9il", "O'N\xC3\xA9il"},
        {"three-byte ellipsis", L"Finalizing installation\u2026",
         "Finalizing installation\xE2\x80\xA6"},
        {"last BMP code point", L"\uFFFF", "\xEF\xBF\xBF"},
        {"astral pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
        {"highest code point", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}, "\xF4\x8F\xBF\xBF"},
        {"embedded NUL", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8(c.utf16), c.utf8) << c.name;
        EXPECT_EQ(to_utf16(c.utf8), c.utf16) << c.name;
    }
}

// Windows file names may hold unpaired surrogates; each becomes U+FFFD.
TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    // In the last row the first high surrogate has no low one behind it and is replaced, while the
    // second pairs up: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    const Utf16Case cases[] = {
        {"lone high at end", std::wstring{L'a', wchar_t(0xD800)}, "a" + fffd},
        {"lone high before letter", std::wstring{wchar_t(0xD83D), L'x'}, fffd + "x"},
        {"lone low", std::wstring{L'a', wchar_t(0xDC00), L'b'}, "a" + fffd + "b"},
        {"low then high", std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, fffd + fffd},
        {"two highs then low", std::wstring{wchar_t(0xD83D), wchar_t(0xD83D), wchar_t(0xDE00)},
         fffd + "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_utf8(c.utf16), c.utf8) << c.name;
}

// Text from outside that is not UTF-8 still reaches the API, repaired.
TEST(Utf16, IllFormedUtf8BecomesReplacementCharacters) {
    // The count of U+FFFD follows the bytes: the cut-off E2 80 is a valid beginning and yields
    // one, while C0 can start no sequence, so C0 AF yields two.
    const struct {
        const char* name;
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"stray continuation", "a\x80z", L"a\uFFFDz"},
        {"truncated sequence", "a\xE2\x80", L"a\uFFFD"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_utf16(c.utf8), c.utf16) << c.name;
}

}  // namespace
}  // namespace orlune::platform::win32
