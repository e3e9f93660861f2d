#include <gtest/gtest.h>

#include "orlune/install/powershell_quote.h"

namespace orlune {
namespace {

TEST(EscapeSingleQuotesTest, DoublesEverySingleQuoteAndNothingElse) {
    EXPECT_EQ(escape_single_quotes(""), "");
    EXPECT_EQ(escape_single_quotes("C:\\Users\\O'Neil\\Orlune"), "C:\\Users\\O''Neil\\Orlune");
    EXPECT_EQ(escape_single_quotes("''"), "''''");
    EXPECT_EQ(escape_single_quotes("a \"b\" $c `d"), "a \"b\" $c `d");
}

}  // namespace
}  // namespace orlune
