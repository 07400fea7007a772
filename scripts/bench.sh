#!/usr/bin/env bash
# Runs every benchmark of a build: bash scripts/bench.sh BUILD_DIR.
# Each prints its own figures; the exit status is 1 when any one failed or
# missed its goal.
set -uo pipefail

build=${1:-build}
benches=(
  download_bench
  line_rate_bench
  hex_load_bench
)

failed=()
for bench in "${benches[@]}"; do
  program="$build/bin/$bench"
  if [ ! -x "$program" ]; then
    echo "bench: $program is missing (build first)" >&2
    failed+=("$bench")
    continue
  fi
  "$program" || failed+=("$bench")
  echo
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "bench: failed or missed the goal: ${failed[*]}" >&2
  exit 1
fi
