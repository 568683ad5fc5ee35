#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time
# (KELVO_FUZZ_SECONDS, default 15) on a copy of its seed corpus, with its
# dictionary (fuzz/<target>.dict) when there is one. Fails on any crash, leak or
# sanitizer report.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${KELVO_FUZZ_SECONDS:-15}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVO_FUZZ=ON -DKELVO_BUILD_BENCH=OFF -DKELVO_WERROR=ON >/dev/null
cmake --build build-fuzz --target fuzz_all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  corpus="$work/${name%_fuzz}"
  mkdir -p "$corpus"
  if [ -d "fuzz/corpus/${name%_fuzz}" ]; then cp -r "fuzz/corpus/${name%_fuzz}/." "$corpus/"; fi
  dict=()
  if [ -f "fuzz/${name%_fuzz}.dict" ]; then dict=(-dict="fuzz/${name%_fuzz}.dict"); fi
  echo "fuzz: $name for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build-fuzz/fuzz/$name" "${dict[@]}" -max_total_time="$seconds" -max_len=65536 \
    -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=0 -artifact_prefix="$work/" "$corpus" 2>"$work/$name.log" || {
      tail -n 60 "$work/$name.log"
      echo "fuzz: $name failed" >&2
      exit 1
    }
done
echo "fuzz: all targets ran clean"
