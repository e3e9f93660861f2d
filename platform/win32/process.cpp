#include "orlune/platform/process.h"

#include <windows.h>

#include <array>
#include <vector>

#include "command_line.h"
#include "long_paths.h"
#include "orlune/platform/system_error.h"
#include "owners.h"
#include "sized_text.h"
#include "system_libraries.h"
#include "utf16.h"

namespace orlune::platform {
namespace {

using win32::UniqueFile;
using win32::UniqueHandle;

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool is_absolute_folder(std::wstring_view folder) {
    const bool drive = folder.size() >= 3 && folder[1] == L':' && is_separator(folder[2]);
    const bool unc = folder.size() >= 2 && is_separator(folder[0]) && is_separator(folder[1]);
    return drive || unc;
}

bool is_regular_file(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(win32::extended_length_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring environment_variable(const wchar_t* name) {
    return win32::read_sized_text([name](wchar_t* buffer, DWORD size) {
               return ::GetEnvironmentVariableW(name, buffer, size);
           })
        .value_or(std::wstring());
}

// A bare program name is looked up in the folders of PATH only, in order.
// CreateProcessW's own search would try the installer's folder (often the
// user's Downloads) and the current folder first, where any file named like
// the program would run in its place.
Result<std::wstring> resolve_program(const std::wstring& program) {
    if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
    std::wstring file_name = program;
    if (file_name.find(L'.') == std::wstring::npos) file_name += L".exe";
    const std::wstring path = environment_variable(L"PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        if (!is_absolute_folder(folder)) continue;
        if (!is_separator(folder.back())) folder.push_back(L'\\');
        const std::wstring candidate = folder + file_name;
        if (is_regular_file(candidate)) return candidate;
    }
    return fail(system_error_text(ERROR_FILE_NOT_FOUND));
}

// The folder part of a program's path, where a started product runs as its
// shortcut starts it; empty when the path names no folder.
std::wstring folder_of(const std::wstring& program) {
    const std::size_t last = program.find_last_of(L"\\/");
    if (last == std::wstring::npos) return {};
    // A drive's root keeps its separator: "C:" alone would mean that drive's
    // own current folder.
    if (last == 2 && program[1] == L':') return program.substr(0, 3);
    return program.substr(0, last);
}

// The NUL device, inheritable, for a child's empty input or dropped output.
Result<UniqueFile> open_null_device(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueFile device(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!device) return last_system_error();
    return device;
}

// The attribute list that limits inheritance to exactly the child's three
// standard handles, so no other handle of this process leaks into it.
class InheritList {
public:
    InheritList() = default;
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList() {
        if (initialised_) ::DeleteProcThreadAttributeList(list());
    }

    Result<void> init(std::vector<HANDLE> handles) {
        handles_ = std::move(handles);
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return last_system_error();
        initialised_ = true;
        if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                         nullptr)) {
            return last_system_error();
        }
        return {};
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    }

private:
    std::vector<char> storage_;
    std::vector<HANDLE> handles_;
    bool initialised_ = false;
};

struct StartedProcess {
    UniqueHandle process;
    UniqueHandle thread;
};

Result<std::wstring> command_line_for(const std::wstring& program,
                                      const std::vector<std::string>& args) {
    std::vector<std::wstring> wide_args;
    wide_args.reserve(args.size());
    for (const auto& argument : args) {
        // A NUL would end the command line early and drop what follows.
        if (argument.find('\0') != std::string::npos) {
            return fail(system_error_text(ERROR_INVALID_PARAMETER));
        }
        wide_args.push_back(win32::to_utf16(argument));
    }
    return win32::build_command_line(program, wide_args);
}

}  // namespace

Result<ProcessOutcome> run_process(const ProcessRequest& request) {
    auto program = resolve_program(win32::to_utf16(request.program));
    if (!program) return fail(program.error());
    auto command_line = command_line_for(*program, request.args);
    if (!command_line) return fail(command_line.error());

    // Helper programs start in the system folder: a child's current folder
    // is on its own DLL search path, and ours is usually the one the
    // installer was downloaded to.
    auto working_folder = win32::system_folder();
    if (!working_folder) return fail(working_folder.error());
    auto input = open_null_device(GENERIC_READ);
    if (!input) return fail(input.error());
    auto errors = open_null_device(GENERIC_WRITE);
    if (!errors) return fail(errors.error());

    // Standard output: a pipe whose write end the child inherits, or NUL.
    UniqueHandle output_read;
    UniqueFile output_write;
    if (request.capture_output) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return last_system_error();
        output_read.reset(read_end);
        output_write = UniqueFile(write_end);
        // Only the write end goes to the child; our read end stays private.
        if (!::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) return last_system_error();
    } else {
        auto null_output = open_null_device(GENERIC_WRITE);
        if (!null_output) return fail(null_output.error());
        output_write = std::move(*null_output);
    }

    InheritList inherit_list;
    if (auto ready = inherit_list.init({input->get(), output_write.get(), errors->get()}); !ready) {
        return fail(ready.error());
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input->get();
    startup.StartupInfo.hStdOutput = output_write.get();
    startup.StartupInfo.hStdError = errors->get();
    startup.lpAttributeList = inherit_list.list();

    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(
            program->c_str(), command_line->data(), nullptr, nullptr, TRUE,
            CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
            working_folder->c_str(), &startup.StartupInfo, &info)) {
        return last_system_error();
    }
    const StartedProcess child{UniqueHandle(info.hProcess), UniqueHandle(info.hThread)};

    // Our copies of the child's ends go now: the pipe reports its end only
    // when no writer is left.
    input->reset();
    errors->reset();
    output_write.reset();

    ProcessOutcome outcome;
    if (output_read) {
        std::array<char, 16 * 1024> buffer{};
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(output_read.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                            &got, nullptr)) {
                if (::GetLastError() == ERROR_BROKEN_PIPE) break;
                return last_system_error();
            }
            if (got == 0) break;
            outcome.output.append(buffer.data(), got);
        }
    }

    if (::WaitForSingleObject(child.process.get(), INFINITE) != WAIT_OBJECT_0)
        return last_system_error();
    DWORD exit_code = 0;
    if (!::GetExitCodeProcess(child.process.get(), &exit_code)) return last_system_error();
    outcome.exit_code = static_cast<int>(exit_code);
    return outcome;
}

Result<void> start_detached(const std::string& executable) {
    const std::wstring program = win32::to_utf16(executable);
    std::wstring command_line = win32::build_command_line(program, {});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // It starts in its own folder, as its shortcut starts it, not in ours.
    const std::wstring folder = folder_of(program);
    // The executable path is given whole, so no search takes place and a
    // path with spaces cannot be read as a shorter program.
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        return last_system_error();
    }
    // Not waited for: both handles are closed at once.
    const StartedProcess child{UniqueHandle(info.hProcess), UniqueHandle(info.hThread)};
    return {};
}

}  // namespace orlune::platform
