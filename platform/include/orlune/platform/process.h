#pragma once
// Starting child processes. On Windows no console window is ever shown.

#include <string>
#include <vector>

#include "orlune/common/result.h"

namespace orlune::platform {

struct ProcessRequest {
    std::string program;            // looked up on PATH when it has no folder part
    std::vector<std::string> args;  // each passed as one argument, quoted as needed
    bool capture_output =
        false;  // collect standard output (standard error is captured and dropped)
};

struct ProcessOutcome {
    int exit_code = 0;
    std::string output;  // standard output when captured, raw bytes
};

// Runs the program with an empty standard input and waits without a time-out.
// It starts in the system folder (Windows' System32; "/" on POSIX), never in
// ours: on Windows a program's current folder is on its DLL search path, and
// ours is usually the one the installer was downloaded to.
// Fails with the system's error text when it cannot be started or waited for.
Result<ProcessOutcome> run_process(const ProcessRequest& request);

// Starts `executable` with no arguments, inheriting the environment, in the
// folder that holds it (as its shortcut would), and does not wait. Fails with
// the system's error text.
Result<void> start_detached(const std::string& executable);

}  // namespace orlune::platform
