#include "orlune/platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "file_descriptor.h"
#include "orlune/platform/system_error.h"

extern char** environ;

namespace orlune::platform {

using posix::FileDescriptor;

namespace {

// posix_spawn_file_actions_t and posix_spawnattr_t, destroyed on every path.
class SpawnActions {
public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

struct Pipe {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return last_system_error();
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

std::vector<char*> argument_vector(const std::string& program,
                                   const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Where helper programs start: the root, never our own current folder (as on
// Windows, where that folder is on the child's DLL search path).
constexpr const char* kSystemFolder = "/";

// A program path with a folder part, made absolute against our current
// folder, since the child resolves it only after it has changed folders.
// Bare names are left for the PATH search.
std::string anchored_program(const std::string& program) {
    if (program.find('/') == std::string::npos || program.front() == '/') return program;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(program, error);
    return error ? program : absolute.string();
}

// The folder that holds `executable` ("/" for a file in the root; "" when
// the path names no folder).
std::string folder_of(const std::string& executable) {
    const std::size_t last = executable.rfind('/');
    if (last == std::string::npos) return {};
    return last == 0 ? "/" : executable.substr(0, last);
}

// Waits for the child; a child ended by a signal reports 128 + the signal,
// as shells do.
Result<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return last_system_error();
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reads both pipes until the child closes them. Standard error is read only
// so that a chatty child never blocks on a full pipe; its bytes are dropped.
void drain(FileDescriptor& out, FileDescriptor& err, std::string& output) {
    char buffer[16 * 1024];
    while (out.valid() || err.valid()) {
        pollfd fds[2];
        nfds_t count = 0;
        if (out.valid()) fds[count++] = {out.get(), POLLIN, 0};
        if (err.valid()) fds[count++] = {err.get(), POLLIN, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            FileDescriptor& source = fds[i].fd == out.get() ? out : err;
            const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
            if (got > 0) {
                if (&source == &out) output.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                source.reset();
            }
        }
    }
}

}  // namespace

Result<ProcessOutcome> run_process(const ProcessRequest& request) {
    SpawnActions actions;
    if (!actions.ok()) return fail(system_error_text(ENOMEM));

    std::optional<Pipe> out_pipe;
    std::optional<Pipe> err_pipe;
    int rc =
        ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (request.capture_output) {
        auto out = make_pipe();
        if (!out) return fail(out.error());
        auto err = make_pipe();
        if (!err) return fail(err.error());
        out_pipe = std::move(*out);
        err_pipe = std::move(*err);
        if (rc == 0)
            rc = ::posix_spawn_file_actions_adddup2(actions.get(), out_pipe->write_end.get(),
                                                    STDOUT_FILENO);
        if (rc == 0)
            rc = ::posix_spawn_file_actions_adddup2(actions.get(), err_pipe->write_end.get(),
                                                    STDERR_FILENO);
    } else {
        // Not captured: like a process without a console, its output goes nowhere.
        if (rc == 0)
            rc = ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null",
                                                    O_WRONLY, 0);
        if (rc == 0)
            rc = ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null",
                                                    O_WRONLY, 0);
    }
    if (rc == 0) rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), kSystemFolder);
    if (rc != 0) return fail(system_error_text(static_cast<unsigned long>(rc)));

    const std::string program = anchored_program(request.program);
    auto argv = argument_vector(program, request.args);
    pid_t pid = 0;
    rc = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) return fail(system_error_text(static_cast<unsigned long>(rc)));

    ProcessOutcome outcome;
    if (request.capture_output) {
        out_pipe->write_end.reset();
        err_pipe->write_end.reset();
        drain(out_pipe->read_end, err_pipe->read_end, outcome.output);
    }
    auto code = wait_for(pid);
    if (!code) return fail(code.error());
    outcome.exit_code = *code;
    return outcome;
}

Result<void> start_detached(const std::string& executable) {
    SpawnActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return fail(system_error_text(ENOMEM));
    int rc =
        ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Its own session, so that it outlives us and ignores our terminal's signals.
    if (rc == 0) rc = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
    // It starts in its own folder, as its shortcut starts it, not in ours.
    const std::string program = anchored_program(executable);
    const std::string folder = folder_of(program);
    if (rc == 0 && !folder.empty())
        rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
    if (rc != 0) return fail(system_error_text(static_cast<unsigned long>(rc)));

    auto argv = argument_vector(program, {});
    pid_t pid = 0;
    rc =
        ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (rc != 0) return fail(system_error_text(static_cast<unsigned long>(rc)));

    // Nobody waits for the program, but its exit status must still be
    // collected so that no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace orlune::platform
