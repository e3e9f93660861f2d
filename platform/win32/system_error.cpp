#include "orlune/platform/system_error.h"

#include <windows.h>

#include "owners.h"
#include "utf16.h"

namespace orlune::platform {
namespace {

// Shown when the system has no message for a code.
constexpr const char* kUnknownErrorText = "Unknown error";

std::string message_for(DWORD code) {
    win32::LocalString buffer;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(buffer.put()), 0, nullptr);
    if (length == 0 || !buffer) return kUnknownErrorText;
    std::wstring_view text(buffer.get(), length);
    // System messages end with CR LF (sometimes a space or a full stop + CR LF).
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    if (text.empty()) return kUnknownErrorText;
    return win32::to_utf8(text);
}

}  // namespace

std::string system_error_text(unsigned long code) {
    return message_for(static_cast<DWORD>(code)) + " (os error " + std::to_string(code) + ")";
}

std::string last_system_error_text() {
    return system_error_text(::GetLastError());
}

}  // namespace orlune::platform
