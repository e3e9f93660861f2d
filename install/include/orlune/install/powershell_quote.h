#pragma once

#include <string>
#include <string_view>

namespace orlune {

// Doubles every single quote so that the text can stand inside a PowerShell
// single-quoted literal ('O''Neil'). Used for every path put into a script.
std::string escape_single_quotes(std::string_view text);

}  // namespace orlune
