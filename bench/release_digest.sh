#!/usr/bin/env bash
# Digest text of 256 MiB: ours (file read into memory, then hashed) against
# `openssl dgst -sha256` of the same file, plus the in-memory Google Benchmark.
# Usage: bench/release_digest.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: release_digest.sh BUILD_DIR}
file=$(mktemp /dev/shm/orlune-digest.XXXXXX)
trap 'rm -f "$file"' EXIT
head -c $((256 << 20)) /dev/urandom >"$file"
[ "$("$build/bench/release_digest_file" "$file")" = "$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)" ]
hyperfine --warmup 2 --runs 10 -N \
  "openssl dgst -sha256 $file" \
  "$build/bench/release_digest_file $file"
"$build/bench/release_digest_bench"
