#!/usr/bin/env bash
# make test: the style check, then every pass. On a fresh machine the longest
# step is the Qt for Windows (scripts/windows-qt.sh); it starts at once, in the
# background at the lowest priority, and takes the processor time that the
# Linux passes leave idle while their tests wait on lines and timers. The
# Windows programs and the tests that need them (ctest -L windows) come last.
set -euo pipefail
cd "$(dirname "$0")/.."
make=${MAKE:-make}

qt_log=$(mktemp)
nice -n 19 bash scripts/windows-qt.sh >"$qt_log" 2>&1 &
qt=$!
# A stopped run stops the Qt build too; the next run continues it.
trap 'kill "$qt" 2>/dev/null || true; rm -f "$qt_log"' EXIT

"$make" --no-print-directory test-linux
"$make" --no-print-directory test-sanitize
"$make" --no-print-directory test-tsan
if ! wait "$qt"; then
  cat "$qt_log" >&2
  exit 1
fi
"$make" --no-print-directory test-windows
