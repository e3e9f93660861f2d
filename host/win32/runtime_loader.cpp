#include "runtime_loader.h"

#include <cstdio>
#include <utility>

#include "long_paths.h"
#include "orlune/platform/system_error.h"
#include "utf16.h"

namespace orlune::host::win32 {
namespace {

using platform::win32::to_utf8;

constexpr char kEntryPoint[] = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace

RuntimeLibrary::RuntimeLibrary(RuntimeLibrary&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      create_(std::exchange(other.create_, nullptr)),
      kind_(other.kind_) {}

RuntimeLibrary& RuntimeLibrary::operator=(RuntimeLibrary&& other) noexcept {
    if (this != &other) {
        if (module_) FreeLibrary(module_);
        module_ = std::exchange(other.module_, nullptr);
        create_ = std::exchange(other.create_, nullptr);
        kind_ = other.kind_;
    }
    return *this;
}

RuntimeLibrary::~RuntimeLibrary() {
    if (module_) FreeLibrary(module_);
}

HRESULT RuntimeLibrary::create_environment(
    const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (!create_) return E_UNEXPECTED;
    return create_(true, static_cast<int>(kind_), user_data_folder.c_str(), nullptr, handler);
}

Result<RuntimeLibrary> load_runtime(const InstalledRuntime& runtime) {
    RuntimeLibrary library;
    library.kind_ = runtime.kind;
    // The library's own dependencies are looked up beside it and in the
    // system folder only: never in the installer's folder (often Downloads)
    // or the current one. Systems without these flags (Windows 7 before its
    // loader update) take the library's folder first instead.
    library.module_ =
        LoadLibraryExW(runtime.library.c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // LOAD_WITH_ALTERED_SEARCH_PATH is defined for a full path only: with
    // any other the refusal stands.
    if (!library.module_ && GetLastError() == ERROR_INVALID_PARAMETER &&
        platform::win32::is_full_path(runtime.library))
        library.module_ =
            LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library.module_)
        return fail("cannot load the WebView2 runtime " + to_utf8(runtime.library) + ": " +
                    platform::last_system_error_text());
    library.create_ = reinterpret_cast<RuntimeLibrary::CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(library.module_, kEntryPoint)));
    if (!library.create_)
        return fail("the WebView2 runtime " + to_utf8(runtime.library) + " has no " + kEntryPoint);
    return library;
}

std::string hresult_text(const std::string& what, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    std::string text = what + " (" + code + ")";
    if (HRESULT_FACILITY(result) == FACILITY_WIN32)
        text = what + ": " + platform::system_error_text(HRESULT_CODE(result));
    return text;
}

}  // namespace orlune::host::win32
