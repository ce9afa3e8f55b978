#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its ratio against a baseline measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
build/bench/engine_bench
build/bench/snapshot_bench
build/bench/update_verify_bench
build/bench/library_bench
# These two need a display and a session bus of their own.
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/popover_bench
xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/start_bench
