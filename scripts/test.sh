#!/usr/bin/env bash
# Runs every test: formatting, the page, the native build, the sanitizer
# build and the Windows job under Wine. Each stage is one file in test.d/,
# run in name order; the first failing stage ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export ORLUNE_ROOT=$PWD
export ORLUNE_ARTIFACTS=${ORLUNE_ARTIFACTS:-$PWD/artifacts}
mkdir -p "$ORLUNE_ARTIFACTS"

scripts/setup.sh

for stage in scripts/test.d/*.sh; do
  echo "==== ${stage##*/}"
  start=$(date +%s)
  bash "$stage"
  echo "==== ${stage##*/} passed in $(( $(date +%s) - start )) s"
done
echo "all test stages passed"
