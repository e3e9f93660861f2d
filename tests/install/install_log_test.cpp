// The install log's files: where they go, their names, their first lines,
// how many are kept, when lines reach the disk, and what they never hold.
#include "orlune/install/install_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "temp_folder.h"
#include "user_environment.h"

namespace orlune {
namespace {

using namespace std::chrono_literals;
using testing_support::read_text;
using testing_support::UserEnvironment;
using testing_support::write_text;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// 2026-01-02T03:04:05.678Z
const Clock::time_point kStart = Clock::time_point(1767323045678ms);

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

InstallLogSetup at(Clock::time_point time, std::string program = "tests") {
    return {.program = std::move(program), .clock = [time] { return time; }};
}

TEST(InstallLogText, UrlsLoseUserInfoQueryValuesAndFragments) {
    const struct {
        std::string raw;
        std::string logged;
    } cases[] = {
        {"manifest: GET https://updates.example/api/v1/desktop/manifest",
         "manifest: GET https://updates.example/api/v1/desktop/manifest"},
        {"GET https://updates.example/m?channel=beta&token=s3cret",
         "GET https://updates.example/m?channel=&token="},
        {"HTTP 302 from http://user:pa55@host:8080/p?x=1#frag, redirect to "
         "https://cdn.example/p.zip?Signature=abc%3D&flag",
         "HTTP 302 from http://host:8080/p?x=, redirect to "
         "https://cdn.example/p.zip?Signature=&flag"},
        {"Download failed: https://h.example/p.zip?expires=1: status code 404",
         "Download failed: https://h.example/p.zip?expires=: status code 404"},
        {"(see https://h.example/a?b=c).", "(see https://h.example/a?b=)."},
        {"\"https://h.example/?q=1\" and 'HTTPS://H.EXAMPLE/#secret'",
         "\"https://h.example/?q=\" and 'HTTPS://H.EXAMPLE/'"},
        {"https://a.example/?x=1https://b.example/?y=2", "https://a.example/?x="},
        // No URL: nothing changes.
        {"location \"C:\\Users\\O'Neil\\Orlune\", ://nothing, 1://digit",
         "location \"C:\\Users\\O'Neil\\Orlune\", ://nothing, 1://digit"},
        {"a=1&b=2 is not a URL", "a=1&b=2 is not a URL"},
        // One line stays one line.
        {"line\nbreak\r\tand \x01\x7f", "line\\nbreak\\r\tand \\x01\\x7F"},
        {"bad \xff utf-8 \xc3\xa9", "bad \xef\xbf\xbd utf-8 \xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(loggable_text(c.raw), c.logged) << c.raw;
}

TEST(InstallLogNames, SortInTheOrderTheRunsBegan) {
    EXPECT_EQ(utc_timestamp(kStart), "2026-01-02T03:04:05.678Z");
    EXPECT_EQ(utc_timestamp(Clock::time_point(-1ms)), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(install_log_name(kStart, 1), "install-20260102T030405.678Z.log");
    EXPECT_EQ(install_log_name(kStart, 2), "install-20260102T030405.678Z_2.log");

    const std::vector<std::string> in_start_order = {
        install_log_name(kStart - 1s, 1), install_log_name(kStart, 1), install_log_name(kStart, 2),
        install_log_name(kStart, 9), install_log_name(kStart + 1ms, 1)};
    EXPECT_TRUE(std::is_sorted(in_start_order.begin(), in_start_order.end()));
    for (const auto& name : in_start_order) EXPECT_TRUE(is_install_log_name(name)) << name;
    // Only names of that one shape: rotation removes and counts nothing else.
    for (const char* other :
         {"notes.txt", "install-.log", "install-x.log", "install-x.log.bak", "orlune.log",
          "install-20260102T030405.678Z.log.bak", "install-20260102T030405.678Z_1.log",
          "install-20260102T030405.678Z_10.log", "install-20260102T030405.678Z_x.log",
          "install-20260102T030405.678.log", "install-2026010T2030405.678Z.log",
          "install-20260102T030405.67Z.log", "install-20260102t030405.678Z.log",
          "install-20260102T030405.678Z_.log", "Install-20260102T030405.678Z.log"})
        EXPECT_FALSE(is_install_log_name(other)) << other;
}

TEST(InstallLog, OpensInTheStateFolderAndStartsWithTheInstallerAndTheSystem) {
    UserEnvironment env;
    auto log = open_install_log({.program = "orlune-headless",
                                 .web_view = "WebKitGTK 2.50.6, GTK 3.24.38",
                                 .clock = [] { return kStart; }});
    ASSERT_TRUE(log) << log.error();
    const fs::path path = env.install_logs() / "install-20260102T030405.678Z.log";
    EXPECT_EQ(log.value()->path(), path.string());
    (*log)->write("one more line");
    log.value().reset();

    const auto lines = lines_of(read_text(path));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "2026-01-02T03:04:05.678Z Orlune Setup 1.0.0, install log of orlune-headless");
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(R"(2026-01-02T03:04:05\.678Z system: Linux \S+, process \w+)")))
        << lines[1];
    EXPECT_EQ(lines[2], "2026-01-02T03:04:05.678Z web view: WebKitGTK 2.50.6, GTK 3.24.38");
    EXPECT_EQ(lines[3], "2026-01-02T03:04:05.678Z one more line");
    // The log names the user's folders and servers: the owner alone reads it.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    auto headless = open_install_log(at(kStart + 1s, "orlune-headless"));
    ASSERT_TRUE(headless) << headless.error();
    EXPECT_NE(read_text((*headless)->path()).find(" web view: none\n"), std::string::npos);
}

TEST(InstallLog, ElevenRunsLeaveTheNewestTen) {
    UserEnvironment env;
    // Files the installer did not make neither go nor take a place.
    const std::vector<std::string> others = {"install-0.log", "install-x.log", "notes.txt"};
    for (const auto& other : others) write_text(env.install_logs() / other, "the user's own");
    std::vector<std::string> names;
    for (int run = 0; run < 11; ++run) {
        auto log = open_install_log(at(kStart + run * 1s));
        ASSERT_TRUE(log) << log.error();
        (*log)->write("run " + std::to_string(run));
        names.push_back(fs::path((*log)->path()).filename().string());
    }
    std::vector<std::string> expected(names.begin() + 1, names.end());
    expected.insert(expected.end(), others.begin(), others.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(env.install_logs()), expected);
    EXPECT_NE(read_text(env.install_logs() / names.back()).find(" run 10\n"), std::string::npos);
}

// A clock set back names the new log before the others: it stays all the
// same, and the oldest of the others goes.
TEST(InstallLog, ARunWhoseClockWasSetBackKeepsItsOwnLog) {
    UserEnvironment env;
    std::vector<std::string> names;
    for (int run = 0; run < 10; ++run) {
        auto log = open_install_log(at(kStart + run * 1s));
        ASSERT_TRUE(log) << log.error();
        names.push_back(fs::path((*log)->path()).filename().string());
    }
    auto set_back = open_install_log(at(kStart - 24h));
    ASSERT_TRUE(set_back) << set_back.error();
    (*set_back)->write("still here");
    (*set_back)->flush();
    std::vector<std::string> expected = {install_log_name(kStart - 24h, 1)};
    expected.insert(expected.end(), names.begin() + 1, names.end());
    EXPECT_EQ(names_in(env.install_logs()), expected);
    EXPECT_NE(read_text((*set_back)->path()).find(" still here\n"), std::string::npos);
}

TEST(InstallLog, RunsInTheSameMillisecondEachGetAFileOfTheirOwn) {
    UserEnvironment env;
    std::vector<std::unique_ptr<InstallLog>> open;
    for (int run = 1; run <= kMaxNameAttempts; ++run) {
        auto log = open_install_log(at(kStart));
        ASSERT_TRUE(log) << log.error();
        EXPECT_EQ(fs::path((*log)->path()).filename(), install_log_name(kStart, run));
        open.push_back(std::move(log).value());
    }
    const auto one_too_many = open_install_log(at(kStart));
    ASSERT_FALSE(one_too_many);
    EXPECT_EQ(one_too_many.error(), "no free name for the log");
}

TEST(InstallLog, AFolderThatCannotBeMadeIsReported) {
    UserEnvironment env;
    write_text(env.root() / "a-file", "x");
    env.set("XDG_STATE_HOME", (env.root() / "a-file").string());
    const auto log = open_install_log(at(kStart));
    ASSERT_FALSE(log);
    EXPECT_EQ(log.error(), "cannot create " + (env.root() / "a-file").string() +
                               "/example.orlune.setup/logs: Not a directory (os error 20)");
}

TEST(InstallLog, LinesReachTheFileWhenFlushedOrWhenManyHaveGathered) {
    UserEnvironment env;
    auto log = open_install_log(at(kStart));
    ASSERT_TRUE(log) << log.error();
    const std::string path = (*log)->path();
    const std::size_t header = read_text(path).size();

    (*log)->write("gathered");
    EXPECT_EQ(read_text(path).size(), header);
    (*log)->flush();
    EXPECT_NE(read_text(path).find(" gathered\n"), std::string::npos);

    const std::string line(1000, 'x');
    const std::size_t before = read_text(path).size();
    for (std::size_t written = 0; written <= kInstallLogBufferBytes; written += line.size())
        (*log)->write(line);
    EXPECT_GT(read_text(path).size(), before);
}

// Fills the log past a file size limit of 4 KiB (what a full disk does to its
// writes) and exits 0 when neither a throw nor a signal stopped it first and
// the file stayed within the limit.
[[noreturn]] void write_past_a_full_disk() {
    ::signal(SIGXFSZ, SIG_IGN);  // the failed write is reported, not signalled
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto log = open_install_log(at(kStart));
    if (!log) std::_Exit(2);
    for (int i = 0; i < 1000; ++i) {
        (*log)->write("a line of the run " + std::to_string(i));
        if (i % 50 == 0) (*log)->flush();
    }
    const auto size = fs::file_size((*log)->path());
    log.value().reset();
    std::_Exit(size <= 4096 ? 0 : 3);
}

// A disk that fills up fails the log's writes: the log stops, and the
// process neither throws nor dies.
TEST(InstallLogDeathTest, AFullDiskStopsTheLogAndNothingElse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UserEnvironment env;
    EXPECT_EXIT(write_past_a_full_disk(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orlune
