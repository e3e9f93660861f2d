#!/usr/bin/env bash
# What the install log costs one whole installation (orlune-headless) of a
# 32 MiB, 500-file package served from loopback, counted so that a busy
# machine cannot hide it: the instructions the process executes (valgrind's
# callgrind, the same from run to run) and the log's write calls (strace).
# Counted with the log, without it (its folder cannot be made), and, when
# given, for another orlune-headless built without the log at all (say, from
# the commit before it). Goal: the log adds under 0.1 % of the instructions
# and no more than a write per stage.
# Usage: bench/install_log_cost.sh BUILD_DIR [OTHER_HEADLESS]
set -euo pipefail
build=${1:?build folder}
other=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
for tool in valgrind strace; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 2; }
done
work=$(mktemp -d /dev/shm/orlune-log-cost-XXXXXX)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site" "$work/home"
python3 "$here/install_package.py" "$work/site/package.zip" 32 500
"$here/../tools/release-server/orlune-release-server" --root "$work/site" --port 0 \
  --port-file "$work/port" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
"$build/tools/orlune-release/orlune-release" sign "$here/../tools/dev-keys/dev-release.key" \
  "$work/site/package.zip" "http://127.0.0.1:$port/package.zip" 1.0.0 >"$work/site/manifest"
: >"$work/not-a-folder"
options=$(printf '{"location":"%s","desktopShortcut":false,"startWithWindows":false,"allUsers":false,"region":"eu","autoUpdate":true,"theme":"dark"}' "$work/install")

# install HEADLESS STATE_HOME [WRAPPER...]: one installation into a fresh folder.
install() {
  local headless=$1 state=$2
  shift 2
  # Every run starts from the same state: no installation, no registry.
  rm -rf "$work/install" "$work/home/data"
  env HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
    XDG_STATE_HOME="$state" ORLUNE_MANIFEST_URL="http://127.0.0.1:$port/manifest" \
    "$@" "$headless" "$options" >"$work/events"
  tail -1 "$work/events" | grep -q installer://done || { echo "the install failed" >&2; exit 1; }
}

# The instructions of the installer's own process: children it forks report
# their own totals first, so the last total is the process's.
instructions() {
  install "$@" valgrind --tool=callgrind --callgrind-out-file=/dev/null 2>"$work/callgrind"
  grep -o 'Collected : [0-9]*' "$work/callgrind" | tail -1 | awk '{print $3}'
}

# Rounds alternate the builds. What varies from run to run is how the bytes
# arrive in reads (each read reports its progress), so each build's figure is
# its median with the spread of its rounds beside it.
rounds=${ORLUNE_BENCH_ROUNDS:-3}
headless="$build/tools/headless/orlune-headless"
declare -A counts=()
for _ in $(seq "$rounds"); do
  counts[without]+=" $(instructions "$headless" "$work/not-a-folder")"
  counts[with]+=" $(instructions "$headless" "$work/home/state")"
  if [ -n "$other" ]; then counts[other]+=" $(instructions "$other" "$work/home/state")"; fi
done
summary() {  # summary NAME: "median (min .. max)"
  tr ' ' '\n' <<<"${counts[$1]}" | grep . | sort -n |
    awk '{v[NR] = $1} END {printf "%d (%d .. %d)", v[int((NR + 1) / 2)], v[1], v[NR]}'
}
median() { summary "$1" | awk '{print $1}'; }
with=$(median with)
without=$(median without)
printf 'instructions, median (range) of %d rounds:\n' "$rounds"
printf '  without a log: %s\n  with the log:  %s\n' "$(summary without)" "$(summary with)"
printf '  the log adds %+d (%+.4f %%)\n' $((with - without)) \
  "$(echo "($with - $without) * 100 / $without" | bc -l)"
if [ -n "$other" ]; then
  base=$(median other)
  printf '  %s: %s\n  the log build adds %+d (%+.4f %%) to it\n' "$other" "$(summary other)" \
    $((with - base)) "$(echo "($with - $base) * 100 / $base" | bc -l)"
fi

install "$headless" "$work/home/state" strace -f -y -e trace=write -o "$work/strace"
writes=$(grep -c 'write([0-9]*<[^>]*/logs/install-' "$work/strace" || true)
bytes=$(grep 'write([0-9]*<[^>]*/logs/install-' "$work/strace" | awk '{s += $NF} END {print s + 0}')
printf 'log writes in one run: %d calls, %d bytes (goal: at most one per stage and one at the end)\n' \
  "$writes" "$bytes"
