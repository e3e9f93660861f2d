#pragma once

#include <string>
#include <string_view>

namespace orlune {

// Doubles every character that PowerShell takes as a single quote, so that
// the text can stand inside a single-quoted literal ('O''Neil'). Besides the
// ASCII apostrophe these are the typographic quotes U+2018, U+2019, U+201A
// and U+201B: a path such as "Dan’s apps" would otherwise end the literal.
// Each is doubled as itself, which PowerShell reads back as that character.
// Used for every path put into a script; the text is UTF-8.
std::string escape_single_quotes(std::string_view text);

}  // namespace orlune
