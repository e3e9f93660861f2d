#pragma once
// The web-view runtime that draws the window, with its version, as the
// install log names it: "WebKitGTK 2.44.1, GTK 3.24.38", "WebView2
// 131.0.2903.146". Each backend records it once it has found its runtime;
// a run started before that (or without a window) logs none.

#include <string>

namespace orlune::host {

// Safe from any thread.
void record_web_view_runtime(std::string description);
std::string web_view_runtime();

}  // namespace orlune::host
