#pragma once
// Loading Windows' own libraries from the system folder and nowhere else.

#include <windows.h>

#include <string>

#include "orlune/common/result.h"

namespace orlune::platform::win32 {

// Loads the system library `name` (e.g. L"dwmapi.dll") from the system
// folder, with its own dependencies looked up there too; null with the
// thread's last error set when that fails. Never looks in the executable's
// folder or the current one, also on systems whose loader lacks the
// LOAD_LIBRARY_SEARCH_* flags.
HMODULE load_system_library(const wchar_t* name);

// The system folder (System32), without a trailing separator.
Result<std::wstring> system_folder();

}  // namespace orlune::platform::win32
