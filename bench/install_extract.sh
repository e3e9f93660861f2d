#!/usr/bin/env bash
# Extraction of the benchmark package from tmpfs into tmpfs: ours (from
# memory) against `unzip -q -o` and Python's zipfile extractall, in one run.
# Goals: ours at most 0.4 of unzip's wall time and no slower than Python.
# Usage: bench/install_extract.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=${1:?build folder}
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /dev/shm/orlune-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 "$here/install_package.py" "$work/package.zip"
echo "package: $(du -m "$work/package.zip" | cut -f1) MiB, $(unzip -Z1 "$work/package.zip" | wc -l) entries"

now() { date +%s.%N; }
best() { sort -n | head -1; }
ours=() unz=() py=()
for i in $(seq "$rounds"); do
  rm -rf "$work/out"; mkdir "$work/out"
  ours+=("$("$build/bench/install_extract_bench" "$work/package.zip" "$work/out")")
  rm -rf "$work/out"; mkdir "$work/out"
  t0=$(now); unzip -q -o "$work/package.zip" -d "$work/out"; t1=$(now)
  unz+=("$(echo "$t1 - $t0" | bc -l)")
  rm -rf "$work/out"; mkdir "$work/out"
  t0=$(now); python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$work/package.zip" "$work/out"; t1=$(now)
  py+=("$(echo "$t1 - $t0" | bc -l)")
done
o=$(printf '%s\n' "${ours[@]}" | best)
u=$(printf '%s\n' "${unz[@]}" | best)
p=$(printf '%s\n' "${py[@]}" | best)
printf 'best of %d: ours %.3f s, unzip %.3f s, python %.3f s\n' "$rounds" "$o" "$u" "$p"
printf 'ours / unzip = %.2f (goal <= 0.40), ours / python = %.2f (goal <= 1.00)\n' \
  "$(echo "$o / $u" | bc -l)" "$(echo "$o / $p" | bc -l)"
