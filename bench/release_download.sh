#!/usr/bin/env bash
# In-memory download of a 256 MiB package from a loopback server: ours against
# `curl -s -o /dev/null` of the same URL (wall time), and our peak memory.
# Usage: bench/release_download.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: release_download.sh BUILD_DIR}
url_file=$(mktemp)
"$build/bench/release_serve" 256 >"$url_file" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$url_file"' EXIT
until [ -s "$url_file" ]; do sleep 0.1; done
url=$(cat "$url_file")
hyperfine --warmup 2 --runs 10 -N \
  "curl -s -o /dev/null $url" \
  "$build/bench/release_download_client $url"
/usr/bin/time -f "peak RSS %M KiB (package 262144 KiB)" "$build/bench/release_download_client" "$url"
/usr/bin/time -f "curl peak RSS %M KiB" curl -s -o /dev/null "$url"
