#!/usr/bin/env bash
# Builds the Windows executables (mingw-w64 cross build) into build/win32 and
# prints the folder that holds them. The static Windows libraries are built
# first when this machine has none yet (scripts/windows-deps.sh).
#
#   scripts/windows-build.sh                 everything, tests included
#   scripts/windows-build.sh TARGET...       only these, e.g. orlune-setup orlune-headless
set -euo pipefail
cd "$(dirname "$0")/.."
win_deps=$(scripts/windows-deps.sh)
cmake -S . -B build/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DORLUNE_WIN_DEPS="$win_deps" >/dev/null
cmake --build build/win32 -j "${ORLUNE_JOBS:-2}" ${1:+--target "$@"} >&2
echo "$PWD/build/win32/bin"
