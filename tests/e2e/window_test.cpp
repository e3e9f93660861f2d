// The real installer window under X: its shape, its page's bridge, its links.
// The test build of the installer embeds tests/e2e/page, whose script calls
// every command through the real bridge and reports what it saw.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "screenshot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Generous upper bounds for a slow (sanitizer) build; a passing run is fast.
constexpr auto kStartDeadline = 120s;
constexpr auto kStepDeadline = 30s;

constexpr const char* kExpectedPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost; "
    "object-src 'none'; base-uri 'self'; frame-src 'none'";

bool wait_until(const std::function<bool()>& done, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::vector<json> read_lines(const fs::path& path) {
    std::vector<json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        json value = json::parse(line, nullptr, false);
        if (!value.is_discarded()) lines.push_back(std::move(value));
    }
    return lines;
}

std::optional<json> find_event(const std::vector<json>& trace, const std::string& event) {
    for (const json& record : trace)
        if (record.value("kind", "") == "event" && record.value("event", "") == event)
            return record["payload"];
    return std::nullopt;
}

int number_after(const std::string& text, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + R"(\s*(-?\d+))"))) return -1;
    return std::stoi(match[1]);
}

// One run of the test build of the installer, with its hooks pointed at a
// temporary folder. Killed at the end if the test did not close it.
class Installer {
public:
    // `extra_env` entries are NAME=VALUE; "NAME" alone removes the variable.
    explicit Installer(std::vector<std::string> extra_env, bool with_display = true) {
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
        vars["ORLUNE_MANIFEST_URL"] = "http://127.0.0.1:9/api/v1/desktop/manifest";
        for (const std::string& entry : extra_env) {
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
        std::string program = ORLUNE_TESTABLE_EXE;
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
        run_output("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                   std::to_string(y) + " click 1");
    }

private:
    static inline int count_ = 0;
    fs::path folder_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int exit_status_ = -1;
};

fs::path artifacts_folder() {
    const char* configured = std::getenv("ORLUNE_ARTIFACTS");
    fs::path folder = configured ? fs::path(configured) : fs::path(ORLUNE_SOURCE_DIR) / "artifacts";
    fs::create_directories(folder);
    return folder;
}

TEST(InstallerWindow, OpensCentredUndecoratedFixedSizeWithAlphaVisual) {
    Installer installer({});
    ASSERT_TRUE(installer.started());
    const std::string window = installer.window_id();
    ASSERT_FALSE(window.empty()) << installer.error_output();
    ASSERT_TRUE(installer.report().has_value()) << "the page did not load";

    const std::string geometry = run_output("xwininfo -id " + window);
    const std::string screen = run_output("xwininfo -root");
    const int screen_width = number_after(screen, "Width:");
    const int screen_height = number_after(screen, "Height:");
    EXPECT_EQ(number_after(geometry, "Width:"), 900);
    EXPECT_EQ(number_after(geometry, "Height:"), 600);
    EXPECT_EQ(number_after(geometry, "Absolute upper-left X:"), (screen_width - 900) / 2);
    EXPECT_EQ(number_after(geometry, "Absolute upper-left Y:"), (screen_height - 600) / 2);
    // A 32-bit visual carries alpha: the desktop shows where the page paints nothing.
    EXPECT_EQ(number_after(geometry, "Depth:"), 32);

    const std::string hints =
        run_output("xprop -id " + window + " _MOTIF_WM_HINTS WM_NORMAL_HINTS");
    // Motif hints with the decorations flag set and no decorations.
    EXPECT_THAT(hints, ::testing::HasSubstr("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"));
    // Not resizable, hence not maximizable: minimum and maximum are the size.
    EXPECT_THAT(hints, ::testing::HasSubstr("minimum size: 900 by 600"));
    EXPECT_THAT(hints, ::testing::HasSubstr("maximum size: 900 by 600"));

    // Once the page has painted, its frame is opaque and the margin around it
    // (where the page paints nothing) is fully transparent.
    const std::array<int, 4> frame_colour{0x1e, 0x24, 0x30, 255};
    std::optional<WindowShot> shot;
    EXPECT_TRUE(wait_until(
        [&] {
            shot = WindowShot::take(std::stoul(window));
            return shot && shot->at(450, 300) == frame_colour;
        },
        kStepDeadline))
        << "the page never painted its frame";
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->at(5, 5)[3], 0) << "the margin is not transparent";
    EXPECT_EQ(shot->at(890, 590)[3], 0) << "the margin is not transparent";
    EXPECT_TRUE(shot->save_png(artifacts_folder() / "installer-window.png"));
}

TEST(InstallerWindow, PageReachesEveryCommandThroughTheBridge) {
    const std::string picked = "/tmp/chosen folder";
    Installer installer({"ORLUNE_TEST_PICK_FOLDER=" + picked});
    ASSERT_TRUE(installer.started());
    const std::optional<json> found = installer.report();
    ASSERT_TRUE(found.has_value()) << installer.error_output();
    const json& r = *found;
    ASSERT_FALSE(r.contains("crashed")) << r.dump();

    EXPECT_TRUE(r["hostPresent"]);
    EXPECT_EQ(r["csp"], kExpectedPolicy);
    EXPECT_EQ(r["contentType"], "text/html; charset=utf-8");
    EXPECT_FALSE(r["inlineScriptRan"]) << "the policy must block inline script";

    const auto answered = [](const json& value) { return json{{"ok", true}, {"value", value}}; };
    const auto failed = [](const std::string& text) {
        return json{{"ok", false}, {"value", text}};
    };
    struct Case {
        const char* key;
        json expected;
    };
    const Case cases[] = {
        {"latest", answered(nullptr)},  // the update server cannot be reached
        {"installed", answered(nullptr)},
        {"pick", answered(picked)},
        {"startMissing", failed("missing required argument `options` of command `start_install`")},
        {"startQuoted", failed("invalid argument `options` of command `start_install`: key "
                               "`desktopShortcut`: expected a boolean, found a string")},
        {"launch", answered(nullptr)},  // nothing at the executable path
        {"unknown", failed("command no_such_command not found")},
        {"setSize", failed("operation not allowed: window.set_size")},
        {"maximize", failed("operation not allowed: window.maximize")},
        {"innerSize", answered({{"width", 900}, {"height", 600}})},
        {"title", answered("Orlune Setup")},
        {"resizable", answered(false)},
        {"decorated", answered(false)},
        {"openFile", failed("url not allowed: file:///etc/hostname")},
        {"start", answered(nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(r[c.key], c.expected) << c.key;
    EXPECT_EQ(r["info"]["ok"], true);
    EXPECT_EQ(r["info"]["value"]["version"], "1.0.0");
    EXPECT_EQ(r["info"]["value"]["defaultLocation"], (installer.data_home() / "Orlune").string());

    // Both subscribers saw the events in emission order; the one that
    // unsubscribed missed the last.
    EXPECT_EQ(r["first"], json({1, 2, 3, 4}));
    EXPECT_EQ(r["second"], json({1, 2, 3}));
    EXPECT_EQ(r["outcome"]["event"], "error");
    EXPECT_THAT(r["outcome"]["payload"]["message"].get<std::string>(),
                ::testing::StartsWith("Could not create /proc/orlune-test"));

    // Every request was answered exactly once.
    std::map<std::uint64_t, int> requests, answers;
    for (const json& record : read_lines(installer.trace())) {
        if (record["kind"] == "request") ++requests[record["id"].get<std::uint64_t>()];
        if (record["kind"] == "answer") ++answers[record["id"].get<std::uint64_t>()];
    }
    EXPECT_GE(requests.size(), 20u);
    for (const auto& [id, count] : requests) EXPECT_EQ(answers[id], 1) << "request " << id;
    // The answer to the report itself may still be on its way; nothing else was answered unasked.
    for (const auto& [id, count] : answers) EXPECT_EQ(requests.count(id), 1u) << "answer " << id;
}

TEST(InstallerWindow, OnlyWebLinksGoToTheOpenerAndClosingEndsTheProcess) {
    Installer installer({});
    ASSERT_TRUE(installer.started());
    const std::string window = installer.window_id();
    ASSERT_FALSE(window.empty()) << installer.error_output();
    ASSERT_TRUE(installer.report().has_value());

    // Link spots of the test page: 20 px frame + 40 px inset, 50 px tall.
    installer.click(window, 100, 85);  // https link, target _blank
    EXPECT_TRUE(wait_until([&] { return !read_lines(installer.opened()).empty(); }, kStepDeadline));
    installer.click(window, 100, 165);  // file: link, target _blank
    installer.click(window, 100, 245);  // asks the page where it is
    std::optional<json> where;
    ASSERT_TRUE(wait_until(
        [&] {
            where = find_event(read_lines(installer.trace()), "test://where");
            return where.has_value();
        },
        kStepDeadline));
    EXPECT_EQ(*where, "orlune://app/index.html") << "the window left its page";
    EXPECT_EQ(
        read_lines(installer.opened()),
        std::vector<json>({{{"kind", "open_url"}, {"target", "https://example.test/notes"}}}));

    installer.click(window, 100, 325);  // the page's close button
    EXPECT_EQ(installer.wait_exit(kStepDeadline), std::optional<int>(0));
}

TEST(InstallerWindow, FolderChooserIsTheNativeDialogAndCancelGivesNull) {
    Installer installer({"ORLUNE_TEST_PICK_FOLDER"});
    ASSERT_TRUE(installer.started());
    std::string dialog;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string out =
                run_output("xdotool search --onlyvisible --name '^Choose install location$'");
            dialog = out.substr(0, out.find('\n'));
            return !dialog.empty();
        },
        kStartDeadline))
        << installer.error_output();
    run_output("xdotool windowfocus --sync " + dialog + " key --window " + dialog + " Escape");
    const std::optional<json> found = installer.report();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ((*found)["pick"], (json{{"ok", true}, {"value", nullptr}}));
}

TEST(InstallerWindow, WithoutADisplayExitsWith101AndNoWindow) {
    Installer installer({}, /*with_display=*/false);
    ASSERT_TRUE(installer.started());
    EXPECT_EQ(installer.wait_exit(kStepDeadline), std::optional<int>(101));
    EXPECT_THAT(installer.error_output(),
                ::testing::StartsWith("error while running Orlune installer: "));
}

}  // namespace
