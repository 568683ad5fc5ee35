#!/usr/bin/env bash
# Builds KelvoAgent and runs every test: the whole suite inside a private
# desktop session, then the unit tests again under ASan+UBSan, then a bounded
# fuzzing run of the parsers of outside input.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DKELVO_WERROR=ON >/dev/null
cmake --build build
bash scripts/desktop-session.sh ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVO_WERROR=ON -DKELVO_SANITIZE=ON \
  -DKELVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"

# Parsers of outside input under libFuzzer, for a bounded time each.
bash scripts/fuzz.sh
