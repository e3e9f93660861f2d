#pragma once
// Building a Windows command line from separate arguments. Pure code.
//
// A Windows process receives one command line string; the C runtime and
// CommandLineToArgvW split it back into arguments by fixed rules: white space
// separates, double quotes group, and backslashes are literal unless they
// precede a double quote. Quoting each argument by the inverse rules makes
// every argument arrive exactly as given.

#include <string>
#include <string_view>
#include <vector>

namespace orlune::platform::win32 {

// One argument quoted so that the standard splitter yields it unchanged.
std::wstring quote_argument(std::wstring_view argument);

// The program (argument zero, which the splitter reads up to the next quote,
// so it is only ever wrapped in quotes) followed by the quoted arguments.
std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& args);

}  // namespace orlune::platform::win32
