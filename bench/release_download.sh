#!/usr/bin/env bash
# In-memory download of a 256 MiB package served by nginx on loopback
# (bench/release_host.py), against curl fetching the same URL in the same run
# (wall time), and our peak memory.
#
# Two yardsticks: `curl -s -o /dev/null` throws the bytes away, so it never
# touches more than its own receive buffer; `curl -s -o` a file on tmpfs keeps
# them in memory, as the installer must. The gap between the two is the price
# of faulting in and filling 256 MiB of fresh memory. release_download_floor
# is the least a libcurl program can do to keep the bytes; ours should stay
# close to it. The client also computes the package's SHA-256 as the bytes
# arrive, which curl does not.
#
# The figure to watch is the last line: the installer's download against
# `curl -s -o FILE` on tmpfs (mean wall time), goal at most 1.0.
# Usage: bench/release_download.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: release_download.sh BUILD_DIR}
url_file=$(mktemp)
results=$(mktemp)
memory_dir=/dev/shm
[ -d "$memory_dir" ] && [ -w "$memory_dir" ] || memory_dir=$(dirname "$url_file")
kept=$(mktemp "$memory_dir/orlune-download-bench.XXXXXX")
site=$(mktemp -d "$memory_dir/orlune-download-site.XXXXXX")
head -c $((256 << 20)) /dev/zero | tr '\0' z >"$site/Orlune.zip"
"$(dirname "$0")/release_host.py" "$site" >"$url_file" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$url_file" "$kept" "$results" "$site"' EXIT
until [ -s "$url_file" ]; do sleep 0.1; done
url=$(cat "$url_file")/Orlune.zip
hyperfine --warmup 3 --runs 20 -N --export-json "$results" \
  "curl -s -o /dev/null $url" \
  "curl -s -o $kept $url" \
  "$build/bench/portable/release_download_floor $url" \
  "$build/bench/release_download_client $url"
/usr/bin/time -f "peak RSS %M KiB (package 262144 KiB)" "$build/bench/release_download_client" "$url"
/usr/bin/time -f "curl peak RSS %M KiB" curl -s -o /dev/null "$url"
field() { jq -r --arg c "$1" --arg f "$2" '.results[] | select(.command == $c) | .[$f]' "$results"; }
client="$build/bench/release_download_client $url"
floor="$build/bench/portable/release_download_floor $url"
curl_kept="curl -s -o $kept $url"
# The goal is about wall time; CPU time (user + system) is printed too, since it
# is far less disturbed when other work shares the machine.
awk -v o="$(field "$client" mean)" -v f="$(field "$floor" mean)" -v c="$(field "$curl_kept" mean)" \
    -v ocpu="$(field "$client" user) $(field "$client" system)" \
    -v ccpu="$(field "$curl_kept" user) $(field "$curl_kept" system)" 'BEGIN {
  split(ocpu, a, " "); split(ccpu, b, " ")
  printf "libcurl floor / curl -o tmpfs: %.3f\n", f / c
  printf "installer download CPU time / curl -o tmpfs CPU time: %.3f\n", (a[1] + a[2]) / (b[1] + b[2])
  printf "installer download into memory / curl -o tmpfs: %.3f (goal <= 1.0)\n", o / c
}'
