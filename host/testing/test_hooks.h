#pragma once
// Hooks of the test build of the installer only; the product has none.
//   ORLUNE_TEST_PICK_FOLDER  the folder chooser's answer ("" = cancelled)
//   ORLUNE_TEST_OPENED_URLS  file that records opened URLs and revealed items
//                            instead of opening them
//   ORLUNE_TEST_AUTOMATION   "1": a WebDriver session may drive the window
//   ORLUNE_TEST_MARK_FIRST_SCREEN  "1": the page asks window.is_visible once
//                            the welcome screen is drawn (seen in the trace)
//   ORLUNE_TEST_TRACE        file that receives every request, answer and
//                            event of the bridge, one JSON object a line

#include "orlune/host/bridge.h"
#include "orlune/host/commands.h"
#include "orlune/host/webview_host.h"

namespace orlune::host::test_hooks {

void adjust_host(HostOptions& options);
void adjust_services(CommandServices& services);
void observe(Bridge& bridge);

}  // namespace orlune::host::test_hooks
