#!/usr/bin/env bash
# Fails, naming each file, when a tracked C++ file differs from what
# clang-format makes of it under the project's .clang-format. The files go
# to clang-format in batches, as many at once as there are cores: one
# process a file spent most of the check starting clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
said=$(git ls-files -z '*.cpp' '*.h' |
  xargs -0 -P "$(nproc)" -n 40 clang-format --dry-run --Werror 2>&1 >/dev/null) || status=$?
if [ "$status" -ne 0 ]; then
  bad=$(printf '%s\n' "$said" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' |
    sort -u)
  if [ -z "$bad" ]; then
    printf '%s\n' "$said" >&2
    echo "format-check: clang-format failed" >&2
  fi
  for file in $bad; do
    echo "format-check: $file differs from the house style (make format rewrites it)" >&2
  done
  exit 1
fi
echo "format-check: every C++ file keeps the house style"
