// Stands in for powershell.exe in the process tests. It records how it was
// started into the file named by ORLUNE_STANDIN_RECORD: what its standard
// input held, whether it has a console window, its current folder, then each
// argument as CommandLineToArgvW splits the command line, and the same
// arguments as the C runtime split them; every item ends with a NUL.
//
// ORLUNE_STANDIN_LOG names a file that every start appends its arguments to
// (as CommandLineToArgvW splits them, "argv=" items ending in a NUL, then its
// current folder as a "cwd=" item, then "end" and a NUL), for runs that start
// it several times.
//
// ORLUNE_STANDIN_FLOOD=N writes N bytes to standard error and then N to
// standard output, so a parent that drains only one stream would hang.
// ORLUNE_STANDIN_EXIT=N ends with exit code N. When the last argument asks
// for a VersionInfo.ProductVersion, it prints a version with white space
// around it, as PowerShell would.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring variable(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

// The byte count of standard input, or "console" when it is a console,
// which would wait for a keyboard rather than end.
std::string drain_input() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return "none";
    DWORD mode = 0;
    if (::GetConsoleMode(input, &mode)) return "console";
    std::size_t total = 0;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) total += got;
    return std::to_string(total);
}

void write_all(HANDLE h, const std::string& data) {
    DWORD written = 0;
    std::size_t at = 0;
    while (
        at < data.size() &&
        ::WriteFile(h, data.data() + at, static_cast<DWORD>(data.size() - at), &written, nullptr)) {
        at += written;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::string record = "stdin=" + drain_input() + '\0';
    record += std::string("console-window=") + (::GetConsoleWindow() ? "yes" : "no") + '\0';
    wchar_t current[MAX_PATH];
    const DWORD current_length = ::GetCurrentDirectoryW(MAX_PATH, current);
    const std::string cwd =
        "cwd=" + (current_length < MAX_PATH ? utf8(current) : std::string()) + '\0';
    record += cwd;
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; split && i < count; ++i) record += "argv=" + utf8(split[i]) + '\0';
    for (int i = 1; i < argc; ++i) record += "crt=" + utf8(argv[i]) + '\0';

    const std::wstring record_path = variable(L"ORLUNE_STANDIN_RECORD");
    if (!record_path.empty()) {
        // Written under a temporary name and renamed, so a watcher never sees half.
        const std::wstring partial = record_path + L".partial";
        const HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            write_all(file, record);
            ::CloseHandle(file);
            ::MoveFileExW(partial.c_str(), record_path.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    }

    const std::wstring log_path = variable(L"ORLUNE_STANDIN_LOG");
    if (!log_path.empty()) {
        std::string entry;
        for (int i = 1; split && i < count; ++i) entry += "argv=" + utf8(split[i]) + '\0';
        entry += cwd + "end" + '\0';
        const HANDLE file = ::CreateFileW(log_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            write_all(file, entry);
            ::CloseHandle(file);
        }
    }

    ::LocalFree(split);

    const std::wstring flood = variable(L"ORLUNE_STANDIN_FLOOD");
    if (!flood.empty()) {
        const std::string bytes(std::wcstoul(flood.c_str(), nullptr, 10), 'x');
        write_all(::GetStdHandle(STD_ERROR_HANDLE), bytes);
        write_all(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
    }
    if (argc > 1 &&
        std::wstring(argv[argc - 1]).find(L".VersionInfo.ProductVersion") != std::wstring::npos) {
        write_all(::GetStdHandle(STD_OUTPUT_HANDLE), " \r\n7.4.1\r\n");
    }
    const std::wstring exit_code = variable(L"ORLUNE_STANDIN_EXIT");
    return exit_code.empty() ? 0 : static_cast<int>(std::wcstoul(exit_code.c_str(), nullptr, 10));
}
