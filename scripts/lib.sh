# Helpers shared by the test stages and the demo.

# Configures and builds one CMake tree: build_tree DIR [cmake args...]
# With ORLUNE_BUILD_TARGETS set (names separated by spaces), builds only those.
build_tree() {
  local dir=$1
  shift
  cmake -S "$ORLUNE_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$dir" ${ORLUNE_BUILD_TARGETS:+--target $ORLUNE_BUILD_TARGETS}
}

# True when the caller's display can be used (never under CI).
have_display() {
  [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ] && xdpyinfo >/dev/null 2>&1
}

# Runs a command with a display: the caller's, or a private Xvfb server.
with_display() {
  if have_display; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  fi
}
