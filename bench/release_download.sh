#!/usr/bin/env bash
# In-memory download of a 256 MiB package from a loopback server, against curl
# fetching the same URL in the same run (wall time), and our peak memory.
#
# Two yardsticks: `curl -s -o /dev/null` throws the bytes away, so it never
# touches more than its own receive buffer; `curl -s -o` a file on tmpfs keeps
# them in memory, as the installer must. The gap between the two is the price
# of faulting in and filling 256 MiB of fresh memory. release_download_floor
# is the least a libcurl program can do to keep the bytes; ours should stay
# close to it.
# Usage: bench/release_download.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: release_download.sh BUILD_DIR}
url_file=$(mktemp)
memory_dir=/dev/shm
[ -d "$memory_dir" ] && [ -w "$memory_dir" ] || memory_dir=$(dirname "$url_file")
kept=$(mktemp "$memory_dir/orlune-download-bench.XXXXXX")
"$build/bench/release_serve" 256 >"$url_file" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$url_file" "$kept"' EXIT
until [ -s "$url_file" ]; do sleep 0.1; done
url=$(cat "$url_file")
hyperfine --warmup 3 --runs 20 -N \
  "curl -s -o /dev/null $url" \
  "curl -s -o $kept $url" \
  "$build/bench/release_download_floor $url" \
  "$build/bench/release_download_client $url"
/usr/bin/time -f "peak RSS %M KiB (package 262144 KiB)" "$build/bench/release_download_client" "$url"
/usr/bin/time -f "curl peak RSS %M KiB" curl -s -o /dev/null "$url"
