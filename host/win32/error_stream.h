#pragma once
// Whether the process's error stream reaches anyone. A GUI program started
// from the desktop has none at all; one started from a console, a script or
// a test has a console, a file or a pipe there.

#include <windows.h>

namespace orlune::host::win32 {

enum class ErrorStream {
    Missing,    // no handle
    File,       // a file on disk
    Pipe,       // a pipe or socket
    Character,  // a console (or another character device)
    Unknown,    // a handle of no kind the system can tell
};

// The kind of the standard error handle given.
ErrorStream error_stream_kind(HANDLE handle);

// True for a file, a pipe or a console: a text written there is read.
bool error_stream_is_read(ErrorStream kind);

}  // namespace orlune::host::win32
