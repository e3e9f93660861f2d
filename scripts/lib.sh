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

# Runs one build tree's tests: the unit and loopback tests two at a time,
# then the tests that drive real windows (label e2e) one at a time, since
# they share one X server and need the machine's attention for their input.
# A window test that loses to a busy machine gets one more try.
run_tests() {
  local timeout=$1
  with_display ctest --output-on-failure -j2 --timeout "$timeout" -LE e2e
  with_display ctest --output-on-failure -j1 --timeout "$timeout" -L e2e --repeat until-pass:2
}
