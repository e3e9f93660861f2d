#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <vector>

namespace orlune::platform::win32 {
namespace {

// Splits a command line the way the system does for the child.
std::vector<std::wstring> split(const std::wstring& line) {
    int count = 0;
    wchar_t** parts = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out(parts, parts + count);
    ::LocalFree(parts);
    return out;
}

// Every argument survives the system's splitter unchanged. The child-process
// test checks the same through a real child; this one pins the hard cases.
TEST(CommandLine, ArgumentsSurviveTheSystemSplitter) {
    const std::vector<std::wstring> args = {
        L"",
        L"plain",
        L"two words",
        L"tab\there",
        L"say \"hi\"",
        L"\"",
        L"trailing\\",
        L"trailing space\\ ",
        L"C:\\Program Files\\",
        L"\\\\server\\share\\",
        L"back\\\"quote",
        L"back\\\\\"two",
        L"C:\\Users\\O'Neil\\Orlune\\Orlune.exe",
        L"(Get-Item -LiteralPath 'C:\\O''Neil\\Orlune.exe').VersionInfo.ProductVersion",
        L"line\nbreak",
    };
    const std::wstring program = L"C:\\Program Files\\Tool\\tool.exe";
    auto parsed = split(build_command_line(program, args));
    ASSERT_EQ(parsed.size(), args.size() + 1);
    EXPECT_EQ(parsed[0], program);
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(parsed[i + 1], args[i]) << i;
}

}  // namespace
}  // namespace orlune::platform::win32
