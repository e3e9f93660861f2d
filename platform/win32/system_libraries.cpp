#include "system_libraries.h"

#include <delayimp.h>

#include <string>

#include "orlune/platform/library_search.h"
#include "orlune/platform/system_error.h"
#include "utf16.h"

namespace orlune::platform {
namespace win32 {

HMODULE load_system_library(const wchar_t* name) {
    if (HMODULE module = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return module;
    }
    // Windows 7 without its loader update refuses the flag: the library is
    // named by its full path in the system folder instead, and its own
    // dependencies are looked up from there.
    if (::GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    const auto folder = system_folder();
    if (!folder) return nullptr;
    const std::wstring path = folder.value() + L'\\' + name;
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

Result<std::wstring> system_folder() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return last_system_error();
    return std::wstring(folder, length);
}

}  // namespace win32

void restrict_library_search() {
    // Looked up by name: Windows 7 has it only with its loader update.
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto set_default_directories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (set_default_directories && set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    // Without it, at least the current folder leaves the search order; the
    // delay-loaded libraries are named by full path all the same (below).
    ::SetDllDirectoryW(L"");
}

}  // namespace orlune::platform

namespace {

// The delay-load helper asks this hook before it loads a library. Windows'
// libraries outside the KnownDLLs list are delay-loaded (see
// cmake/windows-delay-imports.cmake) and are loaded here from the system
// folder, so that a file of the same name beside the executable never runs.
FARPROC WINAPI load_delayed_library(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    const std::wstring name = orlune::platform::win32::to_utf16(info->szDll);
    return reinterpret_cast<FARPROC>(orlune::platform::win32::load_system_library(name.c_str()));
}

}  // namespace

// Replaces the C runtime's empty hook: this file is linked into every
// executable that restricts its library search.
extern "C" PfnDliHook __pfnDliNotifyHook2 = load_delayed_library;
