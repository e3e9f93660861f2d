#pragma once
// Registry values that Windows tests write under HKEY_CURRENT_USER (a key of
// the test's own, removed by the test).

#include <windows.h>

#include <string>

namespace orlune::platform::testing {

// Creates `key` as needed and sets one string value in it (REG_SZ unless
// `type` says otherwise). False when the key could not be opened or the value
// not written.
inline bool set_user_string(const std::wstring& key, const wchar_t* name, const std::wstring& value,
                            DWORD type = REG_SZ) {
    HKEY opened = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &opened, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG written =
        ::RegSetValueExW(opened, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(opened);
    return written == ERROR_SUCCESS;
}

// Registers a WebView2 runtime the way its installer does: its version ("pv")
// and the folder of that version ("EBWebView") under `client_state`.
inline bool register_runtime(const std::wstring& client_state, const std::wstring& version,
                             const std::wstring& folder) {
    return set_user_string(client_state, L"pv", version) &&
           set_user_string(client_state, L"EBWebView", folder);
}

}  // namespace orlune::platform::testing
