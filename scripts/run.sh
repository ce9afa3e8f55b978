#!/usr/bin/env bash
# Installs what is needed, builds, and runs the application on its embedded
# default: the stand-in engine from the build and a temporary profile.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
prefix="$(mktemp -d -t corvane-run.XXXXXX)"
cmake --install build --prefix "$prefix" >/dev/null
export CORVANE_PROFILE_DIR="${CORVANE_PROFILE_DIR:-$prefix/profile}"
exec "$prefix/bin/corvane-desktop" "$@"
