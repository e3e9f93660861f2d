#include "system_libraries.h"

#include <delayimp.h>

#include <optional>
#include <string>

#include "orlune/platform/library_search.h"
#include "orlune/platform/system_error.h"
#include "sized_text.h"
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
    const std::optional<std::wstring> folder = read_sized_text(
        [](wchar_t* buffer, DWORD size) { return ::GetSystemDirectoryW(buffer, size); });
    if (!folder) return last_system_error();
    return *folder;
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
//
// Null from this hook would tell the helper to load the bare name itself,
// with the default search (the executable's folder first where
// SetDefaultDllDirectories is missing). So a library the system folder
// cannot give fails here as the helper fails a load: its failure hook may
// supply one, and otherwise its exception is raised. That exception cannot be
// continued: a handler that went on would leave the helper to search.
FARPROC WINAPI load_delayed_library(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    const std::wstring name = orlune::platform::win32::to_utf16(info->szDll);
    if (HMODULE module = orlune::platform::win32::load_system_library(name.c_str()))
        return reinterpret_cast<FARPROC>(module);
    info->dwLastError = ::GetLastError();
    if (__pfnDliFailureHook2)
        if (FARPROC supplied = __pfnDliFailureHook2(dliFailLoadLib, info)) return supplied;
    ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
    ::RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND),
                     EXCEPTION_NONCONTINUABLE, 1, &argument);
    return nullptr;  // not reached
}

}  // namespace

// Replaces the C runtime's empty hook: this file is linked into every
// executable that restricts its library search.
extern "C" PfnDliHook __pfnDliNotifyHook2 = load_delayed_library;
