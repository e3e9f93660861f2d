# Helpers shared by the test stages and the demo.

# Configures and builds one CMake tree: build_tree DIR [cmake args...]
build_tree() {
  local dir=$1
  shift
  cmake -S "$ORLUNE_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

# Runs a command with a display: the caller's, or a private Xvfb server.
with_display() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ] && xdpyinfo >/dev/null 2>&1; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  fi
}
