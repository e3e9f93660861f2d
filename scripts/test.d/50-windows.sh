# The Windows layer and its tests, cross-compiled with mingw-w64 and run
# under Wine in a fresh, private prefix that is removed afterwards.
set -euo pipefail
source "$ORLUNE_ROOT/scripts/lib.sh"
build_tree "$ORLUNE_ROOT/build/win32" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ORLUNE_ROOT/cmake/mingw-w64.cmake"

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/orlune-wine.XXXXXX")
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all
# No download prompts for .NET (mscoree) or the HTML engine (mshtml).
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine must not draw on the caller's screen.
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# Create the prefix first, so its set-up messages stay out of the test output.
wine wineboot -i >/dev/null 2>&1
cd "$ORLUNE_ROOT/build/win32"
ctest --output-on-failure --timeout 600
