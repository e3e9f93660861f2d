#include "orlune/platform/process.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "orlune/platform/files.h"
#include "support/temp_folder.h"
#include "utf16.h"

namespace orlune::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using testing::TempFolder;

// The folder of the stand-in powershell.exe, next to this test program.
std::filesystem::path standin_folder() {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(std::wstring(self, n)).parent_path() / L"standin";
}

std::wstring environment(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(n);
    return value;
}

// What the stand-in recorded about how it was started.
struct Record {
    std::string stdin_bytes;
    std::string console_window;
    std::string cwd;                // its current folder
    std::vector<std::string> argv;  // as CommandLineToArgvW split them
    std::vector<std::string> crt;   // as the C runtime split them
};

std::optional<Record> read_record(const std::string& path) {
    const auto content = read_file(path);
    if (!content) return std::nullopt;
    Record record;
    std::size_t start = 0;
    for (std::size_t end; (end = content->find('\0', start)) != std::string::npos;
         start = end + 1) {
        const std::string item = content->substr(start, end - start);
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "stdin") record.stdin_bytes = value;
        if (key == "console-window") record.console_window = value;
        if (key == "cwd") record.cwd = value;
        if (key == "argv") record.argv.push_back(value);
        if (key == "crt") record.crt.push_back(value);
    }
    return record;
}

std::string system_folder() {
    wchar_t folder[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    return win32::to_utf8(std::wstring(folder, n));
}

// Folder names compare without regard to case, as Windows compares them.
bool same_folder(const std::string& a, const std::string& b) {
    return ::_wcsicmp(win32::to_utf16(a).c_str(), win32::to_utf16(b).c_str()) == 0;
}

// Puts the stand-in first on PATH and points its record at a temporary file;
// the environment is restored afterwards.
class ChildProcess : public ::testing::Test {
protected:
    void SetUp() override {
        saved_path_ = environment(L"PATH");
        const std::wstring path = standin_folder().wstring() + L";" + saved_path_;
        ::SetEnvironmentVariableW(L"PATH", path.c_str());
        ::SetEnvironmentVariableW(L"ORLUNE_STANDIN_RECORD", win32::to_utf16(record_path()).c_str());
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"PATH", saved_path_.c_str());
        for (const wchar_t* name :
             {L"ORLUNE_STANDIN_RECORD", L"ORLUNE_STANDIN_EXIT", L"ORLUNE_STANDIN_FLOOD"}) {
            ::SetEnvironmentVariableW(name, nullptr);
        }
    }

    std::string record_path() const { return temp_.file("record.bin"); }
    std::string copy_standin(const std::string& name) const {
        const std::filesystem::path target(temp_.wide(name));
        std::filesystem::create_directories(target.parent_path());
        const std::wstring source = (standin_folder() / L"powershell.exe").wstring();
        EXPECT_TRUE(::CopyFileW(source.c_str(), target.c_str(), TRUE)) << name;
        return temp_.file(name);
    }

    TempFolder temp_;
    std::wstring saved_path_;
};

TEST_F(ChildProcess, ArgumentsArriveOneByOneExactly) {
    const std::vector<std::string> args = {
        "-NoProfile",
        "-NonInteractive",
        "-Command",
        "(Get-Item -LiteralPath 'C:\\Users\\O''Neil\\App "
        "Data\\Orlune.exe').VersionInfo.ProductVersion",
        "",
        "two words",
        "say \"hi\"",
        "\"",
        "trailing\\",
        "C:\\Program Files\\",
        "back\\\"quote",
        "\\\\server\\share\\",
        "tab\tand\nnewline",
        "\xC3\x98rl\xC3\xBCne \xE2\x80\xA6 \xF0\x9F\x98\x80",
    };
    const auto outcome = run_process({"powershell", args, true});
    ASSERT_TRUE(outcome) << outcome.error();
    const auto record = read_record(record_path());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->argv, args);
    EXPECT_EQ(record->crt, args);
    EXPECT_EQ(record->stdin_bytes, "0");
    EXPECT_EQ(record->console_window, "no");
}

// A helper program starts in the system folder, not in ours: a program's
// current folder is on its DLL search path, and ours is usually the folder
// the installer was downloaded to.
TEST_F(ChildProcess, StartsInTheSystemFolderNotInOurs) {
    const std::wstring saved_cwd = std::filesystem::current_path().wstring();
    ::SetCurrentDirectoryW(temp_.path().c_str());
    const auto outcome = run_process({"powershell", {"-Command", "x"}, false});
    ::SetCurrentDirectoryW(saved_cwd.c_str());
    ASSERT_TRUE(outcome) << outcome.error();
    const auto record = read_record(record_path());
    ASSERT_TRUE(record);
    EXPECT_TRUE(same_folder(record->cwd, system_folder()))
        << record->cwd << " is not " << system_folder();
}

TEST_F(ChildProcess, CapturesStandardOutputAndTheExitCode) {
    ::SetEnvironmentVariableW(L"ORLUNE_STANDIN_EXIT", L"42");
    const auto outcome = run_process(
        {"powershell",
         {"-NoProfile", "-NonInteractive", "-Command", "(Get-Item x).VersionInfo.ProductVersion"},
         true});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exit_code, 42);
    EXPECT_EQ(outcome->output, " \r\n7.4.1\r\n");

    const auto uncaptured =
        run_process({"powershell", {"-Command", "x.VersionInfo.ProductVersion"}});
    ASSERT_TRUE(uncaptured) << uncaptured.error();
    EXPECT_EQ(uncaptured->exit_code, 42);
    EXPECT_EQ(uncaptured->output, "");
}

// A child that fills standard error before standard output would hang a
// parent that left either stream undrained.
TEST_F(ChildProcess, LargeOutputOnBothStreamsDoesNotBlock) {
    constexpr std::size_t kFlood = 3 << 20;
    ::SetEnvironmentVariableW(L"ORLUNE_STANDIN_FLOOD", std::to_wstring(kFlood).c_str());
    for (const bool capture : {true, false}) {
        const auto outcome = run_process({"powershell", {}, capture});
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(outcome->output.size(), capture ? kFlood : 0) << capture;
        EXPECT_EQ(outcome->exit_code, 0);
    }
}

TEST_F(ChildProcess, ProgramGivenWithAFolderRunsFromThatFolder) {
    const std::string program = copy_standin("O'Neil dir\\tool (copy).exe");
    const auto outcome = run_process({program, {"a b", "c"}, false});
    ASSERT_TRUE(outcome) << outcome.error();
    const auto record = read_record(record_path());
    ASSERT_TRUE(record);
    EXPECT_THAT(record->argv, ElementsAre("a b", "c"));
}

// A bare name is found on PATH only: a file of that name in the current
// folder, or reached through a relative PATH entry, is never run.
TEST_F(ChildProcess, BareNameIsNotTakenFromTheCurrentFolder) {
    copy_standin("orlune-planted.exe");
    const std::wstring saved_cwd = std::filesystem::current_path().wstring();
    ::SetCurrentDirectoryW(temp_.path().c_str());
    const std::wstring path = L".;" + environment(L"PATH");
    ::SetEnvironmentVariableW(L"PATH", path.c_str());

    const auto outcome = run_process({"orlune-planted", {}, true});
    ::SetCurrentDirectoryW(saved_cwd.c_str());
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error(), EndsWith(" (os error 2)"));
    EXPECT_FALSE(path_exists(record_path()));
}

TEST_F(ChildProcess, MissingProgramFailsWithTheSystemsText) {
    for (const std::string& program :
         {std::string("orlune-no-such-program"), temp_.file("no-such-folder\\tool.exe")}) {
        const auto outcome = run_process({program, {}, true});
        ASSERT_FALSE(outcome) << program;
        EXPECT_THAT(outcome.error(), ::testing::HasSubstr("(os error ")) << program;
    }
}

TEST_F(ChildProcess, DetachedStartRunsTheExecutableWithoutArguments) {
    const std::string program = copy_standin("App Data\\O'Neil\\Orlune.exe");
    ASSERT_TRUE(start_detached(program));
    // The child is not waited for; watch for its record instead.
    std::optional<Record> record;
    for (int i = 0; i < 300 && !(record = read_record(record_path())); ++i) ::Sleep(50);
    ASSERT_TRUE(record) << "the detached child never ran";
    EXPECT_TRUE(record->argv.empty());
    EXPECT_TRUE(record->crt.empty());
    // It starts in its own folder, as its shortcut starts it, not in ours.
    EXPECT_TRUE(same_folder(record->cwd, temp_.file("App Data\\O'Neil")))
        << record->cwd << " is not " << temp_.file("App Data\\O'Neil");
}

TEST_F(ChildProcess, DetachedStartOfAMissingFileFails) {
    const auto started = start_detached(temp_.file("Orlune.exe"));
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error(), EndsWith(" (os error 2)"));
}

}  // namespace
}  // namespace orlune::platform
