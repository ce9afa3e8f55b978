#!/usr/bin/env bash
# Builds the frame reader's fuzz target with clang and libFuzzer and runs it for a bounded time
# (seconds, default 30). Does nothing where clang is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi
CXX=clang++ cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz
corpus=build/fuzz/corpus
mkdir -p "$corpus"
cp -n fuzz/corpus/* "$corpus"/ 2>/dev/null || true
build/fuzz/read_frame_fuzz "$corpus" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 2>&1 | tail -n 12
