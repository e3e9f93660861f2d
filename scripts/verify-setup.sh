#!/usr/bin/env bash
# Checks a signed Windows executable against the sources: builds the Windows
# executables from this clone (or takes the ones in a folder), removes the
# Authenticode signature from a copy of the signed file and compares the two
# byte for byte. Prints the SHA-256 of both and whether they match; exits 1
# when they differ.
#
#   scripts/verify-setup.sh [--built DIR] [--exe NAME] SIGNED.exe
#
# --built DIR   compare with NAME in DIR instead of building (e.g. another
#               builder's build/win32/bin)
# --exe NAME    the executable SIGNED.exe is a release of: orlune-setup.exe
#               (the default) or orlune-headless.exe
#
# Signing appends the signature to the file, names it in the PE header's
# certificate entry and updates the header's checksum; removing it undoes all
# three, so an unchanged release gives back exactly the bytes of the build.
# Whether the signature itself is valid is for `osslsigncode verify` or
# Windows to say; this script says whether the signed code is this code.
set -euo pipefail

usage() {
  sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

built= name=orlune-setup.exe
while (($#)); do
  case $1 in
    --built) built=${2:?}; shift 2 ;;
    --exe) name=${2:?}; shift 2 ;;
    -h|--help) usage ;;
    --) shift; break ;;
    -*) echo "verify-setup: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
(($# == 1)) || usage
signed=$1
[ -r "$signed" ] || { echo "verify-setup: cannot read $signed" >&2; exit 2; }
command -v osslsigncode >/dev/null || { echo "verify-setup: osslsigncode is not installed" >&2; exit 2; }

if [ -z "$built" ]; then
  echo "verify-setup: building the Windows executables from this clone" >&2
  built=$("$(dirname "$0")/windows-build.sh" "${name%.exe}")
fi
unsigned=$built/$name
[ -r "$unsigned" ] || { echo "verify-setup: $unsigned does not exist" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orlune-verify.XXXXXX")
trap 'rm -rf "$work"' EXIT
stripped=$work/$name
if ! osslsigncode remove-signature -in "$signed" -out "$stripped" >"$work/log" 2>&1; then
  cat "$work/log" >&2
  echo "verify-setup: $signed carries no signature that could be removed" >&2
  exit 1
fi

sha256() { sha256sum "$1" | cut -d' ' -f1; }
echo "built:                 $(sha256 "$unsigned")  $unsigned"
echo "signed, without sig.:  $(sha256 "$stripped")  $signed"
if cmp -s "$unsigned" "$stripped"; then
  echo "verify-setup: MATCH: $signed is the build of these sources, signed"
else
  echo "verify-setup: MISMATCH: $signed is not the build of these sources" \
    "($(cmp -l "$unsigned" "$stripped" 2>/dev/null | wc -l) bytes differ," \
    "$(stat -c %s "$unsigned") and $(stat -c %s "$stripped") bytes long)"
  exit 1
fi
