#!/usr/bin/env bash
# Runs every benchmark of a build: bash scripts/bench.sh BUILD_DIR.
# Each prints its own figures; the exit status is 1 when any one failed or
# missed its goal.
set -uo pipefail

build=${1:-build}
# A benchmark with its arguments, one a line.
benches=(
  "download_bench"
  "line_rate_bench"
  "line_rate_bench --ser2net tcp"
  "line_rate_bench --ser2net rfc2217"
  "hex_load_bench"
)

failed=()
for bench in "${benches[@]}"; do
  read -r -a words <<<"$bench"
  program="$build/bin/${words[0]}"
  if [ ! -x "$program" ]; then
    echo "bench: $program is missing (build first)" >&2
    failed+=("$bench")
    continue
  fi
  "$program" "${words[@]:1}" || failed+=("$bench")
  echo
done

if [ "${#failed[@]}" -gt 0 ]; then
  printf 'bench: failed or missed the goal: %s\n' "${failed[@]}" >&2
  exit 1
fi
