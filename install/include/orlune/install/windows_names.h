#pragma once
// Names that a Windows folder cannot hold as written. Windows opens a device
// for CON or NUL.txt, drops a trailing dot or space (so "a." writes "a"),
// reads "name:stream" as a hidden stream of "name", and refuses <>"|?* and
// control characters. The package's entries are judged by these rules on
// every platform, so that the installer does the same wherever it runs.

#include <optional>
#include <string>
#include <string_view>

namespace orlune {

// Each follows the component in double quotes.
inline constexpr std::string_view kReservedDeviceName = " is a device name that Windows reserves";
inline constexpr std::string_view kTrailingDotOrSpace =
    " ends with a dot or a space, which Windows drops";
inline constexpr std::string_view kForbiddenCharacter =
    " holds a character that Windows does not allow in names (<>:\"|?* or a control character)";

inline constexpr std::string_view kShortNameShape =
    " has the form of a Windows short name (~ and a digit), which may name another file";

// Why Windows cannot store a file or folder named `component` (one path
// component, UTF-8; "." and ".." are not names and pass), or nothing when it
// can. Device names count in any case and with any extension ("Com1.txt",
// "nul .tar.gz"), including COM0, LPT0 and the superscript forms COM¹ to
// LPT³.
std::optional<std::string> windows_name_fault(std::string_view component);

// On volumes that keep 8.3 short names, Windows gives a long name a short one
// made of its first characters, '~' and a number ("abcdefghij.txt" becomes
// "ABCDEF~1.TXT"; after a few, two characters, four hexadecimal digits, '~'
// and a number), and opening the short name opens that file. Which long name
// gets which number depends on the order the files were made in and on what
// the folder held already (an earlier version's files), so the package alone
// cannot tell whether a short-name-shaped name meets another file: any name
// that Windows could have made as a short name counts, whatever else the
// package holds. That is at most one dot, at most eight characters before it
// and three after it, and the part before it ending in '~' and digits.
// Characters are counted as code points, each of which takes at least one
// byte of a short name, so no name Windows could make is missed. Says why
// `component` may name another file, or nothing.
std::optional<std::string> short_name_fault(std::string_view component);

}  // namespace orlune
