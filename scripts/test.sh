#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
export NO_AT_BRIDGE=1
ctest --test-dir build --output-on-failure -j"$(nproc)"
# Front-end unit tests, then the browser tests against the built bundle.
(cd frontend && npm test && npm run test:browser)
