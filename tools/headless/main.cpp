// orlune-headless: one installation without a window, for scripted installs,
// tests and benchmarks. The options are one JSON object (the same strict
// reading as the page's start_install), given as the only argument or on
// standard input. The first line names the run's install log (null when it
// could not be made; the reason then goes to standard error):
//   {"log":"/home/user/.local/state/example.orlune.setup/logs/install-….log"}
// Then every event is printed as one JSON line, in order, when it is emitted
// (a line repeating the one before it may wait for the next different one):
//   {"event":"installer://progress","payload":{"stepId":…,"percent":…,"message":…}}
// Exit status: 0 after installer://done, 1 after installer://error, 2 when
// the options are refused (no log is made then).

#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "line_printing_sink.h"
#include "orlune/install/install_log.h"
#include "orlune/install/install_options.h"
#include "orlune/install/installed.h"
#include "orlune/install/pipeline.h"
#include "orlune/platform/environment.h"
#include "orlune/platform/library_search.h"

namespace {

constexpr const char* kUsage =
    "usage: orlune-headless [OPTIONS_JSON]\n"
    "  Installs Orlune without a window. OPTIONS_JSON (or standard input when it is\n"
    "  absent) is one object with location, desktopShortcut, startWithWindows,\n"
    "  allUsers, region, autoUpdate and theme. ORLUNE_MANIFEST_URL overrides the\n"
    "  manifest URL.\n";

#ifdef ORLUNE_HEADLESS_TEST_ROOT
// A test build trusts only the tests' own root, so that it can install from a
// loopback HTTPS server. The product build never has this.
constexpr char kTestRootPem[] = {
#include "test_root_bytes.inc"
};

orlune::PipelineContext make_context(orlune::EventSink& sink, orlune::RunLog& log) {
    orlune::PipelineContext context{.sink = sink, .log = log};
    context.manifest_http.trusted_roots_pem = std::string(kTestRootPem);
    context.package_http.trusted_roots_pem = std::string(kTestRootPem);
    return context;
}
#else
orlune::PipelineContext make_context(orlune::EventSink& sink, orlune::RunLog& log) {
    return orlune::PipelineContext{.sink = sink, .log = log};
}
#endif

// The log's path as the first line, so that a script can collect the log.
void print_log_line(const orlune::Result<std::unique_ptr<orlune::InstallLog>>& log) {
    nlohmann::json line = {{"log", nullptr}};
    if (log)
        line["log"] = log.value()->path();
    else
        std::fprintf(stderr, "orlune-headless: no install log: %s\n", log.error().c_str());
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can load a library: only from the system's own folder.
    orlune::platform::restrict_library_search();
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);  // Windows has no such signal: a failed write just fails
#endif
    const std::vector<std::string> arguments = orlune::platform::program_arguments(argc, argv);
    std::string text;
    if (arguments.size() == 1) {
        const std::string& first = arguments.front();
        if (first == "--help" || first == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        text = first;
    } else if (arguments.empty()) {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }

    auto options = orlune::read_install_options(text);
    if (!options) {
        std::fprintf(stderr, "orlune-headless: %s\n", options.error().c_str());
        return 2;
    }

    const auto log = orlune::open_install_log({.program = "orlune-headless"});
    print_log_line(log);
    orlune::headless::LinePrintingSink sink([](std::string_view lines) {
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        std::fflush(stdout);
    });
    orlune::Installed installed;
    const orlune::PipelineContext context =
        make_context(sink, log ? *log.value() : orlune::null_run_log());
    orlune::run_install_task(context, installed, std::move(options).value());
    return sink.outcome() == orlune::headless::Outcome::Done ? 0 : 1;
}
