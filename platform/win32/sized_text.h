#pragma once
// Text that a Windows call writes into the caller's buffer, for the calls
// that answer with the characters written (without the terminating NUL) when
// the text fits, with the size needed (NUL included) when it does not, and
// with 0 when they fail: GetSystemDirectoryW, GetFullPathNameW,
// GetEnvironmentVariableW and their like. A call that answers "too small"
// sets no error, so the thread's last error then says nothing about it: the
// call is made again with the size it asked for.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

namespace orlune::platform::win32 {

// `call(buffer, capacity)`, with a larger buffer until the text fits (the
// text may also grow between two calls). Nothing when the call failed, with
// the thread's last error as the call left it.
template <typename Call>
std::optional<std::wstring> read_sized_text(Call call, std::size_t capacity = MAX_PATH) {
    std::wstring text;
    for (;;) {
        text.resize(capacity);
        const auto answered =
            static_cast<std::size_t>(call(text.data(), static_cast<DWORD>(text.size())));
        if (answered == 0) return std::nullopt;
        if (answered < text.size()) {
            text.resize(answered);
            return text;
        }
        capacity = std::max(answered, text.size() + 1);
    }
}

}  // namespace orlune::platform::win32
