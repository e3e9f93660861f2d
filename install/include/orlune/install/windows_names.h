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

// Why Windows cannot store a file or folder named `component` (one path
// component, UTF-8; "." and ".." are not names and pass), or nothing when it
// can. Device names count in any case and with any extension ("Com1.txt",
// "nul .tar.gz"), including the superscript forms COM¹ to LPT³; COM0 and
// LPT0 are ordinary names.
std::optional<std::string> windows_name_fault(std::string_view component);

}  // namespace orlune
