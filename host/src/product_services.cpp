#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "orlune/host/services.h"
#include "orlune/host/web_view_runtime.h"
#include "orlune/install/install_log.h"
#include "orlune/install/pipeline.h"
#include "orlune/platform/files.h"
#include "orlune/platform/known_folders.h"
#include "orlune/platform/paths.h"
#include "orlune/platform/process.h"
#include "orlune/platform/shell.h"
#include "orlune/release/manifest.h"

namespace orlune::host {
namespace {

// Passes one run's events on, and calls `finishing` once: just before the
// final event (done or error) goes out, or at the latest when the run ends.
class RunSink final : public EventSink {
public:
    RunSink(EventSink& sink, std::function<void()> finishing)
        : sink_(sink), finishing_(std::move(finishing)) {}

    void emit(std::string_view event, std::string payload_json) override {
        if (event == kDoneEvent || event == kErrorEvent) finish();
        sink_.emit(event, std::move(payload_json));
    }

    void finish() {
        if (finishing_) std::exchange(finishing_, nullptr)();
    }

private:
    EventSink& sink_;
    std::function<void()> finishing_;
};

}  // namespace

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
    services.start_install_task = [&installed, &sink](
                                      InstallOptions options,
                                      std::function<void()> finishing) -> Result<void> {
        // The thread owns its options; it is never joined, and closing the
        // window ends it with the process.
        try {
            std::thread([&installed, &sink, options = std::move(options),
                         finishing = std::move(finishing)]() mutable {
                RunSink run_sink(sink, std::move(finishing));
                // One log per run; a run whose log cannot be made goes on without one.
                const auto log = open_install_log(
                    {.program = "the installer window", .web_view = web_view_runtime()});
                const PipelineContext context{.sink = run_sink,
                                              .log = log ? *log.value() : null_run_log()};
                run_install_task(context, installed, std::move(options));
                run_sink.finish();
            }).detach();
        } catch (const std::system_error& e) {
            return fail(e.what());
        }
        return {};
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
