#pragma once
// The install pipeline and the install task that runs it on its own thread.

#include <string>

#include "orlune/common/result.h"
#include "orlune/host/install_options.h"
#include "orlune/host/installed.h"
#include "orlune/install/events.h"

namespace orlune {

// What a run needs from its host: where events go, and how ramps pause.
struct PipelineContext {
    EventSink& sink;
    Sleep sleep = real_sleep();
};

// Runs every stage in order. Returns the install location, or the one error
// text of the first stage that failed. Emits progress, never done or error.
Result<std::string> run_install(const PipelineContext& context, const InstallOptions& options);

// The body of the pipeline thread: run_install, then on success replace
// `installed` and emit installer://done, on failure emit installer://error.
void run_install_task(const PipelineContext& context, Installed& installed, InstallOptions options);

}  // namespace orlune
