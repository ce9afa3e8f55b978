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
# A temporary profile keeps its skills (and the agents' folders it links into)
# in the same temporary place, and starts no background service that would
# outlive the run.
export CORVANE_LIBRARY_HOME="${CORVANE_LIBRARY_HOME:-$prefix/home}"
export CORVANE_NO_AUTO_SERVICE="${CORVANE_NO_AUTO_SERVICE:-1}"
# The desktop's own folders too: an installed copy turns on launch at login and registers its
# corvane:// handler, which must not land in the user's real autostart and applications folders
# pointing at a prefix that is deleted afterwards.
export XDG_CONFIG_HOME="$prefix/config" XDG_DATA_HOME="$prefix/data"
mkdir -p "$CORVANE_LIBRARY_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
# Samples for the rows that need something outside this computer: a hub to pair with on the devices
# page, and a GitHub token the settings page can save (the engine takes it for the GitHub user
# "sample-user"; any other token is refused).
fixtures="$prefix/fixtures"
sample_token="github_pat_sample_for_manual_runs"
mkdir -p "$fixtures/hubs/hub.example" "$fixtures/github"
printf '{"hubName": "Sample Hub", "instance": "sample-hub", "publicKey": "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIF5ampleHubKey sample@hub.example"}\n' \
  >"$fixtures/hubs/hub.example/hub.json"
printf '{"%s": "sample-user"}\n' "$sample_token" >"$fixtures/github/tokens.json"
export CORVANE_HUB_FIXTURES="${CORVANE_HUB_FIXTURES:-$fixtures/hubs}"
export CORVANE_GITHUB_FIXTURES="${CORVANE_GITHUB_FIXTURES:-$fixtures/github}"
# Live group editing: the room runs on wss://127.0.0.1 with this build's certificate, which the
# engine serves and the application trusts for that address only.
export CORVANE_LIVE_TLS_DIR="${CORVANE_LIVE_TLS_DIR:-$PWD/build/live-tls}"
echo "Corvane: temporary profile in $prefix"
echo "Corvane: sample hub you@hub.example (Devices & Hub); sample GitHub token $sample_token (Settings)"
exec "$prefix/bin/corvane-desktop" "$@"
