#!/usr/bin/env bash
# Runs one whole window session (tests/faults/window_session.cpp: connect, load
# and download the sample firmware, connect again, upload, download and
# restore the configuration, EXIT) under valgrind memcheck, off screen, against
# korvalith-sim:
#   bash scripts/valgrind.sh [BUILD_DIR]      (default build; build it first)
# Fails on a leak that is definitely lost (but for the one of Qt's own that
# scripts/qt-thread-pool.supp names), on any invalid access or use of an
# uninitialised value, and when the session's own checks fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
session=$build/bin/window_session
sim=$build/bin/korvalith-sim
for program in "$session" "$sim"; do
  if [ ! -x "$program" ]; then
    echo "valgrind.sh: $program is missing (build $build first, with the window)" >&2
    exit 2
  fi
done
command -v valgrind >/dev/null || { echo "valgrind.sh: valgrind is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvalith-memcheck-XXXXXX")
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$sim" --versions 1.2,3.4 --link "$work/port1" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do
  [ -s "$work/sim.out" ] && break
  sleep 0.05
done
if [ ! -L "$work/port1" ]; then
  echo "valgrind.sh: korvalith-sim did not come up" >&2
  cat "$work/sim.err" >&2
  exit 2
fi

start=$(date +%s)
status=0
KORVALITH_PORT1=$work/port1 QT_QPA_PLATFORM=offscreen \
  valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite \
    --suppressions="$root/scripts/qt-thread-pool.supp" \
    --error-exitcode=101 --num-callers=40 --log-file="$work/memcheck.log" \
    "$session" "$root/samples/korvalith-demo.hex" || status=$?
seconds=$(( $(date +%s) - start ))

# The leak and error summaries, and every error memcheck reported.
grep -E '(definitely|indirectly|possibly) lost:|still reachable:|ERROR SUMMARY:' "$work/memcheck.log" |
  sed 's/^==[0-9]*== *//'
echo "memcheck: ${seconds} s"
if [ "$status" -ne 0 ]; then
  if [ "$status" -eq 101 ]; then
    echo "valgrind.sh: memcheck found errors:" >&2
  else
    echo "valgrind.sh: the window session failed (status $status):" >&2
  fi
  cat "$work/memcheck.log" >&2
  exit 1
fi
