#!/usr/bin/env bash
# make run: the service window on a virtual unit.
#
#   bash scripts/run.sh BUILD_DIR
#
# Starts korvalith-sim at 19200-baud line speed with a stable link for Port 1,
# opens the window with KORVALITH_PORT1 on it, and stops the virtual unit when
# the window closes. KORVALITH_WINDOW names another program to run in the
# window's place (the script's tests use it). Without a display it runs a short
# session of korvalith-cli on the virtual unit instead, and says how to get the
# window.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$root/$build"
sim="$build/bin/korvalith-sim"
window=${KORVALITH_WINDOW:-$build/bin/korvalith}
sample="$root/samples/korvalith-demo.hex"

headless=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  window="$build/bin/korvalith-cli"
  cat <<TEXT
make run: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so
instead of the window here is a short session of korvalith-cli on the virtual unit.
TEXT
fi
for binary in "$sim" "$window"; do
  if [ ! -x "$binary" ]; then
    echo "make run: $binary is missing; build it first (make build)" >&2
    exit 1
  fi
done

rundir=$(mktemp -d "${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/korvalith-run.XXXXXX")
link="$rundir/port1"
sim_pid=""
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$rundir"
}
trap stop_sim EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$sim" --link "$link" --line-rate >"$rundir/line" &
sim_pid=$!

# The simulator prints its line once the link is in place.
for _ in $(seq 50); do
  [ -s "$rundir/line" ] && [ -L "$link" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "make run: the virtual unit did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if ! [ -L "$link" ]; then
  echo "make run: the virtual unit did not come up within 5 s" >&2
  exit 1
fi

if [ -n "$headless" ]; then
  cli=$window
  step() {
    echo
    echo "\$ korvalith-cli $*"
    "$cli" "$@"
  }
  echo "Virtual unit on $(head -n 1 "$rundir/line"), linked as $link"
  step --port "$link" info
  step hex "$sample"
  step --port "$link" flash "$sample"
  step --port "$link" config show
  cat <<TEXT

For the window, run make run in a desktop session or over ssh -X, or under a
virtual X server: xvfb-run -a make run. korvalith-cli --help lists every command.
TEXT
  exit 0
fi

cat <<TEXT
Virtual unit on $(head -n 1 "$rundir/line"), Port 1 = $link
  Firmware:      Connect, then Load Korvalith Firmware: $sample
                 and Download Firmware To Unit.
  Configuration: Connect, Upload Configuration From Unit, change the settings
                 (PID Configuration for the PID values), Download Configuration
                 To Unit; Restore Default Configuration brings the defaults back.
TEXT

status=0
KORVALITH_PORT1="$link" "$window" || status=$?
exit "$status"
