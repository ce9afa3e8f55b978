#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Idempotent:
# packages already present are not fetched again.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libasio-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libcurl4-openssl-dev libsodium-dev libarchive-dev libbrotli-dev
  libsecret-1-dev gnome-keyring dbus-daemon
  minisign openssl libssl-dev
  clang libclang-rt-14-dev
  xvfb xauth dbus-x11 webkit2gtk-driver libxtst-dev
  at-spi2-core libatspi2.0-dev
  xfce4-panel xfconf xfwm4
  desktop-file-utils xdg-utils
  chromium
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The front-end tools need Node.js 20.19 or later (the machine image carries it; Debian 12's own is older).
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)' 2>/dev/null; then
  echo "Node.js 20.19 or later is needed for the front end (found: $(node --version 2>/dev/null || echo none))." >&2
  exit 1
fi

if [ -f frontend/package-lock.json ]; then
  (cd frontend && if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then npm ci --no-audit --no-fund; fi)
fi

# The live-editing room worker that the engine runs with Node.js: its production packages only.
if [ -f engine/live-room/package-lock.json ]; then
  (cd engine/live-room && if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then npm ci --omit=dev --no-audit --no-fund; fi)
fi
