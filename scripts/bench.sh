#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its ratio against a baseline measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
# A build leaves hundreds of megabytes of files still to be written out; written while the
# benchmarks run, they would take memory bandwidth and processor time from both sides of each ratio.
sync
build/bench/engine_bench
build/bench/snapshot_bench
build/bench/update_verify_bench
build/bench/library_bench
# The live room against a bare TLS relay and a bare document (Node.js, the build's certificate).
CORVANE_LIVE_TLS_DIR="$PWD/build/live-tls" node bench/live_room_bench.mjs
# These two need a display and a session bus of their own.
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/popover_bench
xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/start_bench
