# The page: type check and build, unit tests, then the built page in
# Debian's Chromium (screenshots land in $ORLUNE_ARTIFACTS/ui).
set -euo pipefail
cd "$ORLUNE_ROOT/ui"
export ORLUNE_ARTIFACTS=${ORLUNE_ARTIFACTS:-$ORLUNE_ROOT/artifacts}
npm run build
npm test
# The browser tests measure a page that animates, in a real browser; as with
# the native window tests, a run that loses to a busy machine gets one more
# try, and a fault that is really there fails both.
npm run test:browser || {
  echo "browser tests failed; trying them once more" >&2
  npm run test:browser
}
