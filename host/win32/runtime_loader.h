#pragma once
// Starts a WebView2 environment without the SDK's loader library: loads the
// installed runtime's embedded browser library and calls its
// environment-creation entry point, which is what the SDK's loader does once
// it has found the runtime. The executable so needs no WebView2Loader.dll.

#include <string>

#include "orlune/common/result.h"
#include "runtime_discovery.h"
#include "webview2_sdk.h"

namespace orlune::host::win32 {

// The embedded browser library, loaded; freed when the last owner goes.
// Every COM object obtained through it must be released before that.
class RuntimeLibrary {
public:
    RuntimeLibrary() = default;
    RuntimeLibrary(RuntimeLibrary&& other) noexcept;
    RuntimeLibrary& operator=(RuntimeLibrary&& other) noexcept;
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;
    ~RuntimeLibrary();

    // Starts creating an environment whose profile lives in `user_data_folder`.
    // The handler is called later, on this thread's message loop, with the
    // outcome; a failure returned here means it will not be called.
    HRESULT create_environment(const std::wstring& user_data_folder,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

private:
    friend Result<RuntimeLibrary> load_runtime(const InstalledRuntime& runtime);

    // The library's export: whether to join a running browser process of the
    // same profile, which kind of runtime it is (RuntimeKind's number),
    // the profile folder, environment options, the completion handler.
    using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(
        bool join_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

    HMODULE module_ = nullptr;
    CreateEnvironment create_ = nullptr;
    RuntimeKind kind_ = RuntimeKind::Installed;
};

// Loads the runtime's library and finds its entry point.
Result<RuntimeLibrary> load_runtime(const InstalledRuntime& runtime);

// The text for a failed COM call: what failed and the system's message.
std::string hresult_text(const std::string& what, HRESULT result);

}  // namespace orlune::host::win32
