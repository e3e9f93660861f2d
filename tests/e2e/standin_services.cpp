// The commands' outside world for the test build of the installer while the
// release and install libraries are not linked in: no network, no pipeline.
// The manifest fetch fails, the local application-data folder comes from
// ORLUNE_TEST_LOCAL_APP_DATA, and a started install ends at once with an
// error event.

#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "orlune/host/services.h"

namespace orlune::host {

CommandServices make_command_services(Installed&, EventSink& sink) {
    CommandServices services;
    services.fetch_manifest_version = []() -> Result<std::string> {
        return fail("Could not reach the update server: not linked in this build");
    };
    services.run_in_background = [](std::function<void()> work) {
        std::thread(std::move(work)).detach();
    };
    services.start_install_task = [&sink](InstallOptions, std::function<void()> finished) {
        std::thread([&sink, finished = std::move(finished)] {
            emit_error(sink, "The install pipeline is not linked in this build.");
            finished();
        }).detach();
    };
    services.local_app_data = []() -> std::optional<std::string> {
        const char* folder = std::getenv("ORLUNE_TEST_LOCAL_APP_DATA");
        if (!folder) return std::nullopt;
        return std::string(folder);
    };
    services.join_path = [](std::string_view base, std::string_view name) {
        std::string path(base);
        if (!path.empty() && path.back() != '/') path += '/';
        return path.append(name);
    };
    services.read_file = [](const std::string& path) -> Result<std::string> {
        std::ifstream in(path, std::ios::binary);
        if (!in) return fail("cannot open " + path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    services.path_exists = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    };
    services.start_detached = [](const std::string&) -> Result<void> {
        return fail("starting programs is not linked in this build");
    };
    services.pick_folder = [](const std::string&) -> std::optional<std::string> {
        return std::nullopt;
    };
    return services;
}

}  // namespace orlune::host
