# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails the run.
set -euo pipefail
source "$ORLUNE_ROOT/scripts/lib.sh"
build_tree "$ORLUNE_ROOT/build/asan" -DCMAKE_BUILD_TYPE=Debug -DORLUNE_SANITIZE=ON -DORLUNE_BUILD_BENCH=OFF
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$ORLUNE_ROOT/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd "$ORLUNE_ROOT/build/asan"
run_tests 600
