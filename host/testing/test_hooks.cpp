#include "test_hooks.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace orlune::host::test_hooks {
namespace {

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value;
}

// Appends one line and flushes, so a test sees it while the window is open.
class LineFile {
public:
    explicit LineFile(const char* path) : out_(path, std::ios::app) {}
    void write(const std::string& line) {
        std::lock_guard lock(mutex_);
        out_ << line << '\n';
        out_.flush();
    }

private:
    std::mutex mutex_;
    std::ofstream out_;
};

Opener recorder(const std::shared_ptr<LineFile>& file, std::string kind) {
    return [file, kind](const std::string& target) -> Result<void> {
        file->write(Json{{"kind", kind}, {"target", target}}.dump());
        return {};
    };
}

// Asks the host for window.is_visible (a harmless read that the trace
// records) once the welcome screen has been drawn: two animation frames
// after it entered the document.
constexpr const char* kFirstScreenMarkScript = R"JS((() => {
  const mark = () => requestAnimationFrame(() => requestAnimationFrame(() =>
    window.__ORLUNE__.invoke("window.is_visible")));
  let observer = null;
  const look = () => {
    if (!document.querySelector(".welcome")) return false;
    if (observer) observer.disconnect();
    mark();
    return true;
  };
  addEventListener("DOMContentLoaded", () => {
    if (look()) return;
    observer = new MutationObserver(look);
    observer.observe(document.body, {childList: true, subtree: true});
  });
})();)JS";

}  // namespace

void adjust_host(HostOptions& options) {
    if (const char* mark = env("ORLUNE_TEST_MARK_FIRST_SCREEN"); mark && std::string(mark) == "1")
        options.test_script = kFirstScreenMarkScript;
    if (const char* automation = env("ORLUNE_TEST_AUTOMATION"))
        options.allow_automation = std::string(automation) == "1";
    // A driven window keeps GPU compositing for its screenshots, unless the
    // run takes none and wants the product's own rendering (benchmarks).
    const char* software = env("ORLUNE_TEST_SOFTWARE_RENDERING");
    options.software_rendering =
        !options.allow_automation || (software && std::string(software) == "1");
    if (const char* path = env("ORLUNE_TEST_OPENED_URLS")) {
        auto file = std::make_shared<LineFile>(path);
        options.open_url = recorder(file, "open_url");
        options.reveal_item = recorder(file, "reveal_item");
    }
}

void adjust_services(CommandServices& services) {
    if (const char* answer = env("ORLUNE_TEST_PICK_FOLDER")) {
        std::string folder = answer;
        services.pick_folder = [folder](const std::string&) -> std::optional<std::string> {
            if (folder.empty()) return std::nullopt;
            return folder;
        };
    }
}

void observe(Bridge& bridge) {
    if (const char* path = env("ORLUNE_TEST_TRACE")) {
        auto file = std::make_shared<LineFile>(path);
        bridge.set_observer([file](const Json& record) {
            file->write(record.dump(-1, ' ', false, Json::error_handler_t::replace));
        });
    }
}

}  // namespace orlune::host::test_hooks
