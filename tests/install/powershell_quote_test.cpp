#include <gtest/gtest.h>

#include <string>

#include "orlune/install/powershell_quote.h"

namespace orlune {
namespace {

struct QuoteCase {
    std::string text;
    std::string expected;
};

// PowerShell ends a single-quoted literal at any of five characters; each is
// doubled as itself, and nothing else changes.
TEST(EscapeSingleQuotesTest, DoublesEveryCharacterPowerShellTakesAsASingleQuote) {
    const QuoteCase cases[] = {
        {"", ""},
        {"C:\\Users\\O'Neil\\Orlune", "C:\\Users\\O''Neil\\Orlune"},
        {"''", "''''"},
        {"D:\\Dan\u2019s apps\\Orlune", "D:\\Dan\u2019\u2019s apps\\Orlune"},
        {"\u2018left\u2019 \u201Alow\u201B",
         "\u2018\u2018left\u2019\u2019 \u201A\u201Alow\u201B\u201B"},
        {"'\u2019\u2018", "''\u2019\u2019\u2018\u2018"},
        {"C:\\OneDrive - Dan\u2019s Co\\Desktop", "C:\\OneDrive - Dan\u2019\u2019s Co\\Desktop"},
        // Double quotes (ASCII and typographic) and the characters that
        // matter only outside a single-quoted literal stay as they are.
        {"a \"b\" $c `d %e% ;f", "a \"b\" $c `d %e% ;f"},
        {"\u201Cdouble\u201D \u201E", "\u201Cdouble\u201D \u201E"},
        // Neighbours of the quotes in UTF-8 and in Unicode.
        {"\u2017\u201C\u2014\u00D8rl\u00FCne \u65E5\u672C",
         "\u2017\u201C\u2014\u00D8rl\u00FCne \u65E5\u672C"},
        {"\xE2\x80", "\xE2\x80"},  // a cut sequence at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape_single_quotes(c.text), c.expected);
    }
}

}  // namespace
}  // namespace orlune
