#!/usr/bin/env bash
# Builds the installer, makes a demo release signed with the development key,
# serves it on loopback and runs the installer against it.
#
# With a usable display the installer window opens for you. Without one (or
# with CI set) the installation is driven through the real window under Xvfb
# and a picture of each screen is saved to artifacts/demo/.
#
# Everything the installer writes stays under build/demo/home: it gets its own
# HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME (the install logs) and
# XDG_DESKTOP_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
export ORLUNE_ROOT=$PWD
source scripts/lib.sh

scripts/setup.sh

echo "demo: building the page"
(
  cd ui
  if [ -n "${ORLUNE_WEBSITE_HOST:-}" ]; then export VITE_WEBSITE_HOST=$ORLUNE_WEBSITE_HOST; fi
  npm run build --silent >/dev/null
)

echo "demo: building the installer"
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ -n "${ORLUNE_WEBSITE_HOST:-}" ]; then cmake_args+=("-DORLUNE_WEBSITE_HOST=$ORLUNE_WEBSITE_HOST"); fi
ORLUNE_BUILD_TARGETS="orlune-setup orlune-setup-journey orlune-release" \
  build_tree "$ORLUNE_ROOT/build/normal" "${cmake_args[@]}"
bin=$ORLUNE_ROOT/build/normal

demo=$ORLUNE_ROOT/build/demo
rm -rf "$demo"
mkdir -p "$demo/release" "$demo/home"
home=$demo/home

server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# Throttled so that the download can be watched on the installing screen.
tools/release-server/orlune-release-server --root "$demo/release" --port-file "$demo/port" --throttle 400 \
  >"$demo/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$demo/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "demo: the release server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$demo/port" ] || { echo "demo: the release server did not start" >&2; exit 1; }
base_url="http://127.0.0.1:$(cat "$demo/port")"
manifest_url="$base_url/api/v1/desktop/manifest"

python3 tools/demo/make_demo_release.py --root "$demo/release" --base-url "$base_url" \
  --version 1.4.2 --release-tool "$bin/tools/orlune-release/orlune-release" >/dev/null
echo "demo: serving the signed demo release at $manifest_url"

if have_display; then
  echo "demo: opening the installer window (its files go to $home)"
  mkdir -p "$home/.local/share" "$home/.local/state" "$home/.config" "$home/.cache" "$home/Desktop"
  status=0
  env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" XDG_DESKTOP_DIR="$home/Desktop" \
    ORLUNE_MANIFEST_URL="$manifest_url" "$bin/host/orlune-setup" || status=$?
else
  artifacts=${ORLUNE_ARTIFACTS:-$ORLUNE_ROOT/artifacts}/demo
  rm -rf "$artifacts"
  echo "demo: no display; driving one installation under Xvfb"
  status=0
  xvfb-run -a -s "-screen 0 1280x1024x24" python3 tools/demo/drive_installation.py \
    --binary "$bin/tests/journey/orlune-setup-journey" --home "$home" \
    --manifest-url "$manifest_url" --artifacts "$artifacts" \
    --location "$home/Programs/Orlune" || status=$?
fi
echo "demo: installed files, records and the stand-in registry are under $home"
exit "$status"
