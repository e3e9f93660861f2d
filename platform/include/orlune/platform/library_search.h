#pragma once
// Where the process may load libraries from.

namespace orlune::platform {

// Limits every later library load by name to the system's own folder. Called
// first thing by the executables, before anything can load a library.
//
// On Windows a library named without a folder is otherwise looked for in the
// executable's folder first (for a downloaded installer: the user's Downloads,
// where anything may lie) and in the current folder. On POSIX systems the
// dynamic loader never searches either, so there is nothing to limit.
void restrict_library_search();

}  // namespace orlune::platform
