#pragma once
// Runs the installer as a child process on the test's display, with its
// environment kept inside a temporary folder, and reads what it left behind.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <array>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orlune::e2e {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Generous upper bounds for a slow (sanitizer) build; a passing run is fast.
constexpr auto kStartDeadline = 120s;
constexpr auto kStepDeadline = 30s;

// Pointer clicks into the sanitized installer are not delivered reliably on a
// loaded machine (open problem); tests that click skip themselves there.
#ifdef ORLUNE_SANITIZED
#define ORLUNE_SKIP_IF_CLICKS_UNRELIABLE() \
    GTEST_SKIP() << "pointer clicks into the sanitized installer are not reliable yet"
#else
#define ORLUNE_SKIP_IF_CLICKS_UNRELIABLE() (void)0
#endif

inline bool wait_until(const std::function<bool()>& done, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

inline std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

inline std::vector<json> read_lines(const fs::path& path) {
    std::vector<json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        json value = json::parse(line, nullptr, false);
        if (!value.is_discarded()) lines.push_back(std::move(value));
    }
    return lines;
}

inline std::optional<json> find_event(const std::vector<json>& trace, const std::string& event) {
    for (const json& record : trace)
        if (record.value("kind", "") == "event" && record.value("event", "") == event)
            return record["payload"];
    return std::nullopt;
}

inline int number_after(const std::string& text, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + R"(\s*(-?\d+))"))) return -1;
    return std::stoi(match[1]);
}

// One run of the test build of the installer, with its hooks pointed at a
// temporary folder. Killed at the end if the test did not close it.
class Installer {
public:
    // `extra_env` entries are NAME=VALUE; "NAME" alone removes the variable;
    // "{folder}" in a value stands for the run's temporary folder.
    Installer(std::string program, std::vector<std::string> extra_env, bool with_display = true) {
        folder_ = fs::temp_directory_path() /
                  ("orlune-window-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        if (!with_display) {
            vars.erase("DISPLAY");
            vars.erase("WAYLAND_DISPLAY");
        }
        vars["ORLUNE_TEST_TRACE"] = trace().string();
        vars["ORLUNE_TEST_OPENED_URLS"] = opened().string();
        // The folder chooser answers "cancelled" unless the test says otherwise.
        vars["ORLUNE_TEST_PICK_FOLDER"] = "";
        // Keeps the web view's profile and the default install location out of
        // the real home folder, and the update server out of reach.
        vars["HOME"] = (folder_ / "home").string();
        vars["XDG_DATA_HOME"] = data_home().string();
        vars["XDG_CACHE_HOME"] = (folder_ / "cache").string();
        vars["XDG_CONFIG_HOME"] = (folder_ / "config").string();
        vars["XDG_STATE_HOME"] = state_home().string();
        vars["ORLUNE_MANIFEST_URL"] = "http://127.0.0.1:9/api/v1/desktop/manifest";
        for (std::string entry : extra_env) {
            for (auto at = entry.find("{folder}"); at != std::string::npos;
                 at = entry.find("{folder}"))
                entry.replace(at, 8, folder_.string());
            const auto eq = entry.find('=');
            if (eq == std::string::npos)
                vars.erase(entry);
            else
                vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        std::vector<std::string> env;
        for (const auto& [name, value] : vars) env.push_back(name + "=" + value);

        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_path().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
    }

    ~Installer() {
        // A test that failed while the installer had already died says why.
        if (::testing::Test::HasFailure() && wait_exit(std::chrono::seconds(0)))
            std::fprintf(stderr, "installer exited with %d:\n%s\n", exit_status_,
                         error_output().c_str());
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    bool started() const { return pid_ > 0; }
    fs::path data_home() const { return folder_ / "data"; }
    fs::path state_home() const { return folder_ / "state"; }
    // Where the installer keeps the logs of its runs.
    fs::path install_logs() const { return state_home() / "example.orlune.setup" / "logs"; }
    fs::path trace() const { return folder_ / "trace.jsonl"; }
    fs::path opened() const { return folder_ / "opened.jsonl"; }
    std::string stderr_path() const { return (folder_ / "stderr.txt").string(); }
    const fs::path& folder() const { return folder_; }

    std::string error_output() const {
        std::ifstream in(stderr_path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The exit status, or nothing when the process is still running at the deadline.
    std::optional<int> wait_exit(std::chrono::seconds deadline) {
        int status = 0;
        const bool ended = wait_until(
            [&] {
                if (exited_) return true;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    exited_ = true;
                    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                }
                return exited_;
            },
            deadline);
        if (!ended) return std::nullopt;
        return exit_status_;
    }

    // The page's report, once its script has run through the bridge.
    std::optional<json> report() {
        std::optional<json> found;
        wait_until(
            [&] {
                found = find_event(read_lines(trace()), "test://report");
                return found.has_value();
            },
            kStartDeadline);
        return found;
    }

    std::string window_id() {
        std::string id;
        wait_until(
            [&] {
                const std::string out =
                    run_output("xdotool search --onlyvisible --pid " + std::to_string(pid_) +
                               " --name '^Orlune Setup$' 2>/dev/null");
                id = out.substr(0, out.find('\n'));
                return !id.empty();
            },
            kStartDeadline);
        return id;
    }

    // Clicks the primary button at a point of the window, as a user would.
    void click(const std::string& window, int x, int y) {
        run_output("xdotool windowraise " + window + " mousemove --sync --window " + window + " " +
                   std::to_string(x) + " " + std::to_string(y) + " click 1");
    }

    // Clicks until `done` holds: a click can be lost while a slow (sanitized)
    // page is still busy, and a user would simply click again.
    bool click_until(const std::string& window, int x, int y, const std::function<bool()>& done,
                     std::chrono::seconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        do {
            click(window, x, y);
            if (wait_until(done, std::chrono::seconds(3))) return true;
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

private:
    static inline int count_ = 0;
    fs::path folder_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int exit_status_ = -1;
};

inline fs::path artifacts_folder() {
    const char* configured = std::getenv("ORLUNE_ARTIFACTS");
    fs::path folder = configured ? fs::path(configured) : fs::path(ORLUNE_SOURCE_DIR) / "artifacts";
    fs::create_directories(folder);
    return folder;
}

}  // namespace orlune::e2e
