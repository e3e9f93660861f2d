#include "long_paths.h"

#include <windows.h>

#include "sized_text.h"
#include "utf16.h"

namespace orlune::platform::win32 {
namespace {

constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view kExtendedUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool is_drive_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool is_drive_absolute(std::wstring_view path) {
    return path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2]);
}

bool is_unc(std::wstring_view path) {
    return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

bool is_extended_or_device(std::wstring_view path) {
    return path.starts_with(kExtendedPrefix) || path.starts_with(kDevicePrefix);
}

// Skips `parts` path components starting at `pos`, each with its separator.
std::size_t skip_components(std::wstring_view path, std::size_t pos, int parts) {
    for (int part = 0; part < parts && pos < path.size(); ++part) {
        while (pos < path.size() && !is_separator(path[pos])) ++pos;
        if (pos < path.size()) ++pos;
    }
    return pos;
}

}  // namespace

std::optional<std::wstring> full_path(const std::wstring& path) {
    return read_sized_text(
        [&path](wchar_t* buffer, DWORD size) {
            return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr);
        },
        path.size() + MAX_PATH);
}

bool is_full_path(std::wstring_view path) {
    return (is_drive_absolute(path) || is_unc(path)) && !is_extended_or_device(path);
}

std::wstring extended_length_path(std::wstring_view path) {
    if (is_extended_or_device(path) || (!is_drive_absolute(path) && !is_unc(path)))
        return std::wstring(path);
    const std::optional<std::wstring> made_full = full_path(std::wstring(path));
    // Refused: the call that gets it reports why, as it would have before.
    if (!made_full || made_full->empty()) return std::wstring(path);
    const std::wstring& full = *made_full;
    if (is_extended_or_device(full)) return full;
    if (is_unc(full)) return std::wstring(kExtendedUncPrefix) + full.substr(2);
    if (is_drive_absolute(full)) return std::wstring(kExtendedPrefix) + full;
    return full;
}

std::wstring extended_length_path(std::string_view utf8_path) {
    return extended_length_path(to_utf16(utf8_path));
}

std::size_t root_length(std::wstring_view path) {
    if (path.starts_with(kExtendedUncPrefix))
        return skip_components(path, kExtendedUncPrefix.size(), 2);  // server and share
    if (path.starts_with(kExtendedPrefix) || path.starts_with(kDevicePrefix))
        return skip_components(path, kExtendedPrefix.size(), 1);  // drive or device
    if (is_unc(path)) return skip_components(path, 2, 2);
    if (path.size() >= 2 && path[1] == L':') {
        return path.size() >= 3 && is_separator(path[2]) ? 3 : 2;
    }
    return !path.empty() && is_separator(path[0]) ? 1 : 0;
}

}  // namespace orlune::platform::win32
