#pragma once
// The form in which paths reach the file and folder calls.
//
// A plain path is limited to MAX_PATH (260 characters, 248 for a new folder)
// unless the system's long-path setting is on, which it is not by default.
// The extended-length form ("\\?\C:\…", "\\?\UNC\server\share\…") has no such
// limit, but the system takes it as it is: no "." or ".." resolution, no
// forward slashes, no relative parts. So an absolute path is first made full
// and normal by GetFullPathNameW, which applies the very rules a plain path
// would get, and then prefixed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orlune::platform::win32 {

// `path` made full and normal by GetFullPathNameW: "." and ".." resolved, a
// relative path ("x", "\x", "C:x") resolved against the current drive and
// folder. Nothing when the system refuses it (the thread's last error says why).
std::optional<std::wstring> full_path(const std::wstring& path);

// True for "C:\…" and "\\server\share\…" (either separator): the paths that
// name the same place whatever the current drive and folder. False for
// relative ones ("x", "\x", "C:x") and for the "\\?\" and "\\.\" forms.
bool is_full_path(std::wstring_view path);

// An absolute path ("C:\…" or "\\server\share\…", either separator) in its
// full extended-length form. Paths already in that form or naming a device
// ("\\.\…") are kept, and so are relative ones ("dir\x", "\x", "C:x"), which
// the system resolves against the current folder as before.
std::wstring extended_length_path(std::wstring_view path);
std::wstring extended_length_path(std::string_view utf8_path);

// Length of the part of `path` that names a root and can never be created:
// "C:\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\", or a leading
// "\" (0 for a relative path).
std::size_t root_length(std::wstring_view path);

}  // namespace orlune::platform::win32
