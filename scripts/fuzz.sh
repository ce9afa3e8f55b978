#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a bounded time (seconds,
# default 30). Does nothing where clang is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi
CXX=clang++ cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz
# Each target with its seed corpus, copied so that what a run finds stays out of the sources.
run() {
  local target="$1" seeds="$2" corpus="build/fuzz/$1-corpus"
  mkdir -p "$corpus"
  cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "fuzz: $target"
  "build/fuzz/$target" "$corpus" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 2>&1 | tail -n 12
}
run read_frame_fuzz fuzz/corpus
run engine_params_fuzz fuzz/engine_params_corpus
