#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its ratio against a baseline measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
build/bench/engine_bench
build/bench/snapshot_bench
build/bench/library_bench
