#include <thread>

#include "orlune/host/services.h"
#include "orlune/install/pipeline.h"
#include "orlune/platform/files.h"
#include "orlune/platform/known_folders.h"
#include "orlune/platform/paths.h"
#include "orlune/platform/process.h"
#include "orlune/platform/shell.h"
#include "orlune/release/manifest.h"

namespace orlune::host {

CommandServices make_command_services(Installed& installed, EventSink& sink) {
    CommandServices services;
    services.fetch_manifest_version = []() -> Result<std::string> {
        Result<Manifest> manifest = fetch_manifest();
        if (!manifest) return fail(manifest.error());
        return manifest->version;
    };
    services.run_in_background = [](std::function<void()> work) {
        std::thread(std::move(work)).detach();
    };
    services.start_install_task = [&installed, &sink](InstallOptions options,
                                                      std::function<void()> finished) {
        // The thread owns its options; it is never joined, and closing the
        // window ends it with the process.
        std::thread([&installed, &sink, options = std::move(options),
                     finished = std::move(finished)]() mutable {
            run_install_task(PipelineContext{sink}, installed, std::move(options));
            finished();
        }).detach();
    };
    services.local_app_data = [] {
        return platform::known_folder(platform::KnownFolder::LocalAppData);
    };
    services.join_path = [](std::string_view base, std::string_view name) {
        return platform::join_path(base, name);
    };
    services.read_file = [](const std::string& path) { return platform::read_file(path); };
    services.path_exists = [](const std::string& path) { return platform::path_exists(path); };
    services.start_detached = [](const std::string& executable) {
        return platform::start_detached(executable);
    };
    services.pick_folder = [](const std::string& title) { return platform::pick_folder(title); };
    return services;
}

}  // namespace orlune::host
