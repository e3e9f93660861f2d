// The orlune-headless executable, run as a real child process.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "orlune/platform/process.h"
#include "served_release.h"
#include "temp_folder.h"
#include "user_environment.h"
#include "zip_builder.h"

namespace orlune {
namespace {

using nlohmann::json;
using testing_support::ServedRelease;
using testing_support::UserEnvironment;
namespace fs = std::filesystem;

json options_for(const fs::path& location) {
    return {{"location", location.string()},
            {"desktopShortcut", false},
            {"startWithWindows", false},
            {"allUsers", false},
            {"region", "eu"},
            {"autoUpdate", true},
            {"theme", "system"}};
}

std::vector<json> lines_of(const std::string& output) {
    std::vector<json> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

// Feeds `input` on standard input through a shell pipe.
platform::ProcessOutcome run_headless(const std::vector<std::string>& args,
                                      const std::string* input = nullptr) {
    platform::ProcessRequest request{ORLUNE_HEADLESS_PATH, args, true};
    if (input != nullptr)
        request = {"sh", {"-c", "printf '%s' \"$1\" | \"$0\"", ORLUNE_HEADLESS_PATH, *input}, true};
    auto outcome = platform::run_process(request);
    if (!outcome) throw std::runtime_error(outcome.error());
    return *outcome;
}

TEST(Headless, InstallsAndPrintsEveryEventAsOneJsonLine) {
    UserEnvironment env;
    ServedRelease server;
    const auto bytes = testing_support::build_zip({{.name = "Orlune.exe", .data = "exe"}});
    server.publish({bytes.begin(), bytes.end()}, "1.2.3");
    env.set("ORLUNE_MANIFEST_URL", server.url("/manifest"));
    const fs::path location = env.root() / "Orlune";

    const auto outcome = run_headless({options_for(location).dump()});
    EXPECT_EQ(outcome.exit_code, 0);
    const auto lines = lines_of(outcome.output);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(
        lines.front(),
        json::parse(
            R"({"event":"installer://progress","payload":{"stepId":"runtime","percent":4,"message":"Preparing…"}})"));
    EXPECT_EQ(lines.back(), json::parse(R"({"event":"installer://done","payload":null})"));
    EXPECT_EQ(testing_support::read_text(location / "version.txt"), "1.2.3");
}

TEST(Headless, FailureFromStandardInputExitsWithOne) {
    UserEnvironment env;
    env.set("ORLUNE_MANIFEST_URL", "http://127.0.0.1:1/manifest");
    const std::string input = options_for(env.root() / "Orlune").dump();
    const auto outcome = run_headless({}, &input);
    EXPECT_EQ(outcome.exit_code, 1);
    const auto lines = lines_of(outcome.output);
    ASSERT_EQ(lines.size(), 3u);  // 4, 10, error
    EXPECT_EQ(lines.back()["event"], "installer://error");
    EXPECT_TRUE(lines.back()["payload"]["message"].get<std::string>().starts_with(
        "Could not reach the update server: "));
}

TEST(Headless, RefusedOptionsExitWithTwoAndPrintNoEvent) {
    UserEnvironment env;
    json options = options_for(env.root() / "Orlune");
    options["desktopShortcut"] = "true";
    for (const auto& args :
         std::vector<std::vector<std::string>>{{options.dump()}, {"not json"}, {"{}", "extra"}}) {
        const auto outcome = run_headless(args);
        EXPECT_EQ(outcome.exit_code, 2) << args.front();
        EXPECT_EQ(outcome.output, "");
    }
    EXPECT_FALSE(fs::exists(env.root() / "Orlune"));
}

}  // namespace
}  // namespace orlune
