#!/usr/bin/env bash
# Configures and builds into build/ (front end first when there is one).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f frontend/package.json ]; then
  (cd frontend && npm run --silent build)
fi
cmake -S . -B build -G Ninja ${CORVANE_CMAKE_ARGS:-}
cmake --build build
