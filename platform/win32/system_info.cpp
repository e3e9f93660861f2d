#include "orlune/platform/system_info.h"

#include <windows.h>

namespace orlune::platform {
namespace {

// GetVersionExW answers what the program's manifest declares it supports;
// RtlGetVersion answers the system's real version.
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
// Exported by Wine's ntdll only.
using WineGetVersionFunction = const char*(CDECL*)();

template <typename Function>
Function ntdll_function(const char* name) {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name)));
}

}  // namespace

std::string operating_system() {
    std::string text = "Windows";
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    const auto get_version = ntdll_function<RtlGetVersionFunction>("RtlGetVersion");
    if (get_version != nullptr && get_version(&version) == 0)
        text += " " + std::to_string(version.dwMajorVersion) + "." +
                std::to_string(version.dwMinorVersion) + "." +
                std::to_string(version.dwBuildNumber);
    if (const auto wine = ntdll_function<WineGetVersionFunction>("wine_get_version"))
        text += std::string(" (Wine ") + wine() + ")";
    return text;
}

std::string_view process_architecture() {
#if defined(_M_ARM64) || defined(__aarch64__)
    return "arm64";
#elif defined(_M_X64) || defined(__x86_64__)
    return "x86_64";
#elif defined(_M_IX86) || defined(__i386__)
    return "x86";
#else
    return "unknown";
#endif
}

}  // namespace orlune::platform
