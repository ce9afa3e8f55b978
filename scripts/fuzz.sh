#!/usr/bin/env bash
# Builds the fuzz targets (the frame reader's, the request-record reader's and the engine's params
# reader's) with clang and libFuzzer and runs each for a bounded time (seconds each, default 30),
# starting from the corpus seeded in fuzz/corpus/<target>. Does nothing where clang is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi
CXX=clang++ cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz
# The three run side by side, each for the whole time; their reports follow in turn.
targets=(read_frame read_args engine_params)
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  cp -n fuzz/corpus/$target/* "$corpus"/ 2>/dev/null || true
  build/fuzz/${target}_fuzz "$corpus" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
    >"build/fuzz/$target.log" 2>&1 &
done
status=0
for job in $(jobs -p); do wait "$job" || status=1; done
for target in "${targets[@]}"; do
  echo "fuzz: ${target}_fuzz for ${seconds} s"
  tail -n 12 "build/fuzz/$target.log"
done
exit "$status"
