#!/usr/bin/env bash
# Two profiles on one account store, each running the application in the real host under Xvfb
# and acting as a person would every few seconds (saves, syncs, skill switches, live group edits,
# the window hidden and shown, page reloads), for SECONDS (30 minutes by default). A run that dies
# is counted and started again. Prints the actions and the crashes; exits non-zero on any crash.
#
#   bench/soak.sh [SECONDS] [BUILD_DIR]
set -uo pipefail
seconds=${1:-1800}
build=$(cd "${2:-$(dirname "$0")/../build}" && pwd)
driver="$build/bench/soak_app"
[ -x "$driver" ] || { echo "soak: $driver is not built" >&2; exit 2; }

work=$(mktemp -d /tmp/corvane-soak.XXXXXX)
chmod 700 "$work"
mkdir -m 700 "$work/run"
cleanup() {
  pkill -TERM -f "$work" 2>/dev/null
  sleep 1
  pkill -KILL -f "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work/run"
export CORVANE_ENGINE_BIN="$build/engine/corvane"
export CORVANE_ACCOUNT_STORE="$work/service"
export CORVANE_OPENER=/bin/false
export CORVANE_ENGINE_NO_KEYRING=1
export CORVANE_NO_AUTO_SERVICE=1
export CORVANE_NO_AUTO_RUNTIME=1
export CORVANE_SYNC_INTERVAL_MS=5000
export CORVANE_LIVE_POLL_MS=200
export NO_AT_BRIDGE=1
[ -d "$build/live-tls" ] && export CORVANE_LIVE_TLS_DIR="$build/live-tls"

"$driver" setup "$work" || { echo "soak: setup failed" >&2; exit 2; }

# One profile's runs until the time is up: each run's counts, and a line per run that died.
profile() {
  local name=$1 end=$(( $(date +%s) + seconds )) left status
  while left=$(( end - $(date +%s) )); [ "$left" -gt 5 ]; do
    timeout -k 10 $(( left + 90 )) xvfb-run -a -s "-screen 0 1280x900x24" "$driver" run "$work" "$name" "$left" \
      >>"$work/$name.out" 2>>"$work/$name.err"
    status=$?
    if [ "$status" -ne 0 ]; then
      echo "$status" >>"$work/$name.crashes"
      echo "soak: $name's run ended with status $status; last lines of its log:" >&2
      grep -v '^$' "$work/$name.err" | tail -n 5 >&2
    fi
  done
}
profile ada & a=$!
profile bo & b=$!
wait "$a" "$b"

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
total, crashes, stalls, kinds = 0, 0, 0, {}
for name in ("ada", "bo"):
    try:
        crashes += sum(1 for _ in open(os.path.join(work, name + ".crashes")))
    except FileNotFoundError:
        pass
    for line in open(os.path.join(work, name + ".out")) if os.path.exists(os.path.join(work, name + ".out")) else []:
        try:
            report = json.loads(line)
        except ValueError:
            continue
        stalls += report.get("stalls", 0)
        for kind, n in report.get("actions", {}).items():
            kinds[kind] = kinds.get(kind, 0) + n
            if ":" not in kind:
                total += n
print("soak: %d actions done by two profiles, %d crashes, %d stalled scripts" % (total, crashes, stalls))
print("soak: by kind " + json.dumps(kinds, sort_keys=True))
sys.exit(1 if crashes else 0)
PY
