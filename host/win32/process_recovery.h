#pragma once
// What the window does when one of the web view's processes fails, so that
// the page is never left blank: the page's renderer that exited or hangs is
// replaced by loading the page again; a browser process that exited took the
// web view with it, so the web view is made anew. Every other process (GPU,
// utility, a subframe's renderer) is brought back by the runtime itself.

#include "host_life_cycle.h"
#include "webview2_sdk.h"

namespace orlune::host::win32 {

inline Recovery recovery_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            return Recovery::ReloadPage;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            return Recovery::RecreateWebView;
        default:
            return Recovery::None;
    }
}

}  // namespace orlune::host::win32
