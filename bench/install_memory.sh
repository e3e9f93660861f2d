#!/usr/bin/env bash
# Peak memory of one whole installation (orlune-headless) of the benchmark
# package served by nginx on loopback (bench/release_host.py). Goal: at most the package size
# plus 32 MiB. Usage: bench/install_memory.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /dev/shm/orlune-memory-XXXXXX)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site" "$work/home"
python3 "$here/install_package.py" "$work/site/package.zip"
package_bytes=$(stat -c %s "$work/site/package.zip")

# nginx binds a free port itself and serves the folder as it is at each
# request, so the manifest can name the port after the start.
"$here/release_host.py" "$work/site" >"$work/url" &
server=$!
for _ in $(seq 100); do [ -s "$work/url" ] && break; sleep 0.1; done
url=$(cat "$work/url")
# Signed by the release tool with the development key (the build's default).
"$build/tools/orlune-release/orlune-release" sign "$here/../tools/dev-keys/dev-release.key" \
  "$work/site/package.zip" "$url/package.zip" 1.0.0 >"$work/site/manifest"

options=$(printf '{"location":"%s","desktopShortcut":true,"startWithWindows":true,"allUsers":false,"region":"eu","autoUpdate":true,"theme":"dark"}' "$work/install")
HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  ORLUNE_MANIFEST_URL="$url/manifest" \
  /usr/bin/time -f '%M %e' -o "$work/time.txt" "$build/tools/headless/orlune-headless" "$options" |
  tail -1
read -r peak_kib wall <"$work/time.txt"
package_mib=$(echo "$package_bytes / 1048576" | bc -l)
peak_mib=$(echo "$peak_kib / 1024" | bc -l)
printf 'package %.1f MiB, peak resident %.1f MiB (goal <= %.1f MiB), wall %s s\n' \
  "$package_mib" "$peak_mib" "$(echo "$package_mib + 32" | bc -l)" "$wall"
