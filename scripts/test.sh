#!/usr/bin/env bash
# Builds KelvoAgent and runs every test: one instrumented build (AddressSanitizer and
# UndefinedBehaviorSanitizer) of the program, its tests and the benchmarks, the whole suite inside
# a private desktop session, then a bounded fuzzing run of the parsers of outside input.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

# The instrumented build takes some 13 GB: a disk with less is named at once, not by a failed
# write half an hour later.
free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
if ((free_kb < 16 * 1024 * 1024)); then
  echo "test.sh: $((free_kb / 1024 / 1024)) GB free; the instrumented build needs about 13 GB" >&2
fi

# Unoptimised with line tables only: this build exists to run the tests once, and a third of
# the compile time of an optimised build with full debug information. scripts/run.sh builds the
# program optimised into build/.
cmake -S . -B build-ci -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DKELVO_WERROR=ON -DKELVO_SANITIZE=ON -DKELVO_PCH=ON >/dev/null
cmake --build build-ci

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt
bash scripts/desktop-session.sh ctest --test-dir build-ci --output-on-failure -j "$jobs"

# Parsers of outside input under libFuzzer, for a bounded time each.
bash scripts/fuzz.sh
