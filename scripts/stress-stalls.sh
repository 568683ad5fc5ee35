#!/usr/bin/env bash
# Runs the stall stress runs by hand, each in a private desktop session beside busy loops: many
# drops of the service's connection (reconnected by the backoff, and after a wake), five programs
# at once each asked for a move (simulated and real desktop), five starts of one program at once
# then a move, link addresses handed over one after another and by many starts at once.
# A stall writes the stuck program's threads (gdb) to /tmp/stalls-gdb-<pid>.txt.
#
# Usage: scripts/stress-stalls.sh [BUILD_DIR] [GTEST_FILTER]
# Counts: STRESS_BUSY (busy loops, 8), STRESS_DROPS (150), STRESS_ROUNDS (10),
# STRESS_PROGRAMS (5), STRESS_LINKS (30), STRESS_STARTS (12); STRESS_REAL=1 runs the hand-over
# runs' program on the real desktop.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../build-ci}
filter=${2:-'Stalls*.DISABLED_*'}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/lsan-suppressions.txt}

status=0
for test in $("$build/tests/kelvo_blackbox_itests" --gtest_also_run_disabled_tests \
                --gtest_list_tests --gtest_filter="$filter" |
              awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}'); do
  echo "== $test (load $(cut -d' ' -f1 /proc/loadavg))"
  bash "$here/desktop-session.sh" "$build/tests/kelvo_blackbox_itests" \
    --gtest_also_run_disabled_tests --gtest_filter="$test" || status=1
done
exit $status
