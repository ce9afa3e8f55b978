#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
export NO_AT_BRIDGE=1
# Tests that need a display get a virtual one.
runner=()
command -v xvfb-run >/dev/null && runner=(xvfb-run -a)
"${runner[@]}" ctest --test-dir build --output-on-failure -j"$(nproc)"
# What the installed application's workspace window showed in its GUI test.
if [ -f build/tests/workspace-screenshot.txt ]; then cat build/tests/workspace-screenshot.txt; fi
# Two profiles acting as people would for two minutes in the real host: no run may die.
bash bench/soak.sh 120
# The frame reader under libFuzzer, for a bounded time (skipped without clang).
bash scripts/fuzz.sh 30
# Front-end unit tests, then the browser tests against the built bundle.
(cd frontend && npm test && npm run test:browser)
