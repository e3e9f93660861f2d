#!/usr/bin/env bash
# Builds the shipped Windows executables twice and compares them byte for
# byte: once in this clone (scripts/windows-build.sh, with this machine's
# library cache), and once in a fresh clone of HEAD at another path, with a
# library cache of its own and no compile cache, so that nothing of the first
# build can reach the second. Run by hand; the second build of the libraries
# takes a while.
#
#   scripts/check-reproducible.sh [--first DIR] [--work DIR] [--keep]
#
# --first DIR  take this clone's build from DIR (e.g. build/win32/bin) instead
#              of building it here
# --work DIR   where the second clone and its library cache go, kept
#              afterwards (default: a new temporary folder, removed); a
#              library cache already built there by scripts/windows-deps.sh
#              (ORLUNE_WIN_DEPS_CACHE=DIR/win-deps) is used, the clone must
#              not be there yet
# --keep       keep the temporary folder
#
# Prints the SHA-256 of every executable from both builds and whether they
# are identical; exits 1 when one differs. The static libraries of both caches
# are compared too, to show where a difference comes from.
set -euo pipefail

usage() {
  sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

first_given= work= work_given= keep=
while (($#)); do
  case $1 in
    --first) first_given=$(realpath "${2:?}"); shift 2 ;;
    --work) work=${2:?}; work_given=1; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage ;;
    *) echo "check-reproducible: unknown option $1" >&2; usage ;;
  esac
done

log() { echo "check-reproducible: $*" >&2; }

cd "$(dirname "$0")/.."
first=$PWD

# The second build is of HEAD: uncommitted changes would make the two builds
# differ for a reason that is not the build's.
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  log "this clone has uncommitted changes; commit or stash them first"
  exit 2
fi

if [ -n "$work" ]; then
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/orlune-reproducible.XXXXXX")
  [ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
fi

shipped=(orlune-setup orlune-headless)

# Builds the page and the shipped executables in one clone; prints the
# folder that holds them.
build_in() {
  local clone=$1
  log "building in $clone"
  (cd "$clone/ui" && npm run build >/dev/null)
  "$clone/scripts/windows-build.sh" "${shipped[@]}"
}

second=$work/clone
git clone --quiet --no-hardlinks --no-checkout "$first" "$second"
git -C "$second" checkout --quiet --detach "$(git rev-parse HEAD)"
# The page's packages are the locked ones this clone installed; the page
# itself is built anew.
cp -a "$first/ui/node_modules" "$second/ui/"

# The two builds share nothing, so they run side by side; the first one's
# output goes to a file and is shown when it fails.
first_build=
if [ -z "$first_given" ]; then
  build_in "$first" >"$work/first-bin" 2>"$work/first-build.log" &
  first_build=$!
fi
second_bin=$(ORLUNE_WIN_DEPS_CACHE=$work/win-deps CCACHE_DISABLE=1 build_in "$second")
second_deps=$(ORLUNE_WIN_DEPS_CACHE=$work/win-deps "$second/scripts/windows-deps.sh" --prefix)
if [ -n "$first_build" ] && ! wait "$first_build"; then
  tail -n 40 "$work/first-build.log" >&2
  log "the build in this clone failed"
  exit 1
fi
first_bin=${first_given:-$(cat "$work/first-bin")}
first_deps=$(scripts/windows-deps.sh --prefix)

sha256() { sha256sum "$1" | cut -d' ' -f1; }
status=0
for target in "${shipped[@]}"; do
  a=$first_bin/$target.exe b=$second_bin/$target.exe
  echo "$target.exe"
  echo "  $(sha256 "$a")  $(stat -c %s "$a") bytes  $a"
  echo "  $(sha256 "$b")  $(stat -c %s "$b") bytes  $b"
  if cmp -s "$a" "$b"; then
    echo "  identical"
  else
    echo "  DIFFERENT: $(cmp -l "$a" "$b" 2>/dev/null | wc -l) bytes differ"
    status=1
  fi
done

# Both caches were built by the same recipe, so they hold the same files;
# a library that differs shows where a difference of the executables began.
for lib in "$first_deps"/lib/*.a; do
  other=$second_deps/lib/$(basename "$lib")
  if cmp -s "$lib" "$other"; then
    echo "$(basename "$lib"): identical in both library caches"
  else
    echo "$(basename "$lib"): DIFFERENT between $first_deps and $second_deps"
  fi
done

[ -z "$keep$work_given" ] || log "the second clone stays in $work/clone"
if ((status == 0)); then
  echo "check-reproducible: both builds are identical"
else
  echo "check-reproducible: the builds differ"
fi
exit $status
