# The Windows build of the core and its tests, cross-compiled with mingw-w64
# against the static libraries of scripts/windows-deps.sh and run under Wine
# in a fresh, private prefix that is removed afterwards.
set -euo pipefail
source "$ORLUNE_ROOT/scripts/lib.sh"
win_deps=$("$ORLUNE_ROOT/scripts/windows-deps.sh")
# The whole-run test signs its releases with the native release tool.
ORLUNE_BUILD_TARGETS=orlune-release build_tree "$ORLUNE_ROOT/build/normal" -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_tree "$ORLUNE_ROOT/build/win32" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ORLUNE_ROOT/cmake/mingw-w64.cmake" -DORLUNE_WIN_DEPS="$win_deps" \
  -DORLUNE_NATIVE_RELEASE_TOOL="$ORLUNE_ROOT/build/normal/tools/orlune-release/orlune-release"

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/orlune-wine.XXXXXX")
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all
# No download prompts for .NET (mscoree) or the HTML engine (mshtml).
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# Wine gets a private X server of its own (the folder chooser test shows a
# real dialog). The prefix is created on it too: in a prefix made without a
# display the folder dialog could not be created. Wine is stopped before
# that server goes away.
# A test that crashes must fail at once: by default Wine starts its debugger,
# whose crash dialog waits unseen on that server until ctest's time-out (and
# without the dialog the debugger ends the process with status 0). With no
# debugger configured the process ends with its exception code.
# (xvfb-run is a POSIX shell script, which drops exported bash functions,
# so the steps are passed as one command text.)
unset WAYLAND_DISPLAY
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  wine wineboot -i >/dev/null 2>&1
  wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" \
    /v Debugger /t REG_SZ /d "" /f >/dev/null
  status=0
  (cd "$ORLUNE_ROOT/build/win32" && ctest --output-on-failure --timeout 600 --repeat until-pass:2) || status=$?
  wineserver -k 2>/dev/null || true
  exit $status'
