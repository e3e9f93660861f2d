#pragma once
// A COM callback object (the SDK's completion and event handler interfaces,
// each with one Invoke method) that forwards to a C++ function.

#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

#include "com_ptr.h"

namespace orlune::host::win32 {

template <typename Interface, typename... Args>
class Handler final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    // The new handler with one reference, owned by the returned pointer.
    static ComPtr<Interface> make(Function function) {
        return ComPtr<Interface>::adopt(new Handler(std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == __uuidof(Interface) || iid == __uuidof(IUnknown)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        // The function may let go of what holds this handler (closing a web
        // view releases its handlers): the handler lives until it returns.
        const ComPtr<Interface> self = ComPtr<Interface>::share(this);
        return function_(args...);
    }

private:
    explicit Handler(Function function) : function_(std::move(function)) {}
    ~Handler() = default;

    std::atomic<ULONG> references_{1};
    Function function_;
};

}  // namespace orlune::host::win32
