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
#include <string>
#include <string_view>

namespace orlune::platform::win32 {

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
