# The normal build and its tests.
set -euo pipefail
source "$ORLUNE_ROOT/scripts/lib.sh"
build_tree "$ORLUNE_ROOT/build/normal" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$ORLUNE_ROOT/build/normal"
run_tests 300
