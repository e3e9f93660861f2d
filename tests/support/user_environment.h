#pragma once
// Points HOME, the XDG folders, the registry stand-in and PATH at a temporary
// folder for one test, with a recording stand-in `powershell` first on PATH.
// Everything is restored afterwards.

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace orlune::testing_support {

// A Python stand-in for powershell: appends its argument vector as one JSON
// line to $ORLUNE_TEST_POWERSHELL_LOG, prints $ORLUNE_TEST_PRODUCT_VERSION for
// a version query, and for a shortcut script writes the .lnk file as two lines
// (target, working directory) so that tests can look at it.
inline constexpr const char* kPowershellStandIn = R"PY(#!/usr/bin/env python3
import json, os, re, sys
with open(os.environ["ORLUNE_TEST_POWERSHELL_LOG"], "a", encoding="utf-8", errors="surrogateescape") as log:
    log.write(json.dumps(sys.argv[1:]) + "\n")
script = sys.argv[-1] if len(sys.argv) > 1 else ""
literal = r"'((?:[^']|'')*)'"
if "VersionInfo.ProductVersion" in script:
    sys.stdout.write(os.environ.get("ORLUNE_TEST_PRODUCT_VERSION", ""))
    sys.stderr.write("noise on standard error\n")
elif "CreateShortcut" in script:
    unquote = lambda s: s.replace("''", "'")
    link = unquote(re.search(r"CreateShortcut\(" + literal + r"\)", script).group(1))
    target = unquote(re.search(r"TargetPath = " + literal, script).group(1))
    workdir = unquote(re.search(r"WorkingDirectory = " + literal, script).group(1))
    with open(link, "w", encoding="utf-8") as f:
        f.write(target + "\n" + workdir)
sys.exit(int(os.environ.get("ORLUNE_TEST_POWERSHELL_EXIT", "0")))
)PY";

class UserEnvironment {
public:
    UserEnvironment() {
        home_ = root_.path() / "home";
        std::filesystem::create_directories(home_ / "Desktop");
        std::filesystem::create_directories(root_.path() / "bin");
        const auto stand_in = root_.path() / "bin" / "powershell";
        write_text(stand_in, kPowershellStandIn);
        std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);

        set("HOME", home_.string());
        set("XDG_DATA_HOME", (home_ / ".local/share").string());
        set("XDG_CONFIG_HOME", (home_ / ".config").string());
        set("XDG_STATE_HOME", state_home().string());
        set("XDG_DESKTOP_DIR", (home_ / "Desktop").string());
        set("ORLUNE_REGISTRY_FILE", registry_file().string());
        set("ORLUNE_TEST_POWERSHELL_LOG", powershell_log().string());
        unset("ORLUNE_TEST_PRODUCT_VERSION");
        unset("ORLUNE_TEST_POWERSHELL_EXIT");
        const char* path = std::getenv("PATH");
        set("PATH", (root_.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    ~UserEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    UserEnvironment(const UserEnvironment&) = delete;
    UserEnvironment& operator=(const UserEnvironment&) = delete;

    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    // Removes the stand-in so that `powershell` cannot be started.
    void remove_powershell() { std::filesystem::remove(root_.path() / "bin" / "powershell"); }

    const TempFolder& root() const { return root_; }
    std::filesystem::path home() const { return home_; }
    std::filesystem::path desktop() const { return home_ / "Desktop"; }
    std::filesystem::path programs() const {
        return home_ / ".config/Microsoft/Windows/Start Menu/Programs";
    }
    std::filesystem::path registry_file() const { return root_.path() / "HKCU.reg"; }
    std::filesystem::path state_home() const { return home_ / ".local/state"; }
    // Where the install logs of runs in this environment go.
    std::filesystem::path install_logs() const {
        return state_home() / "example.orlune.setup" / "logs";
    }
    std::filesystem::path powershell_log() const { return root_.path() / "powershell.log"; }

    // Every argument vector the stand-in received, in order.
    std::vector<std::vector<std::string>> powershell_calls() const {
        std::vector<std::vector<std::string>> calls;
        std::ifstream in(powershell_log());
        for (std::string line; std::getline(in, line);)
            calls.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
        return calls;
    }

private:
    void remember(const std::string& name) {
        if (saved_.count(name)) return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    TempFolder root_;
    std::filesystem::path home_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace orlune::testing_support
