#!/usr/bin/env bash
# Runs every benchmark of a build: bash scripts/bench.sh BUILD_DIR [WINDOWS_CLI].
# Each prints its own figures; the exit status is 1 when any one failed or
# missed its goal. Given korvalith-cli.exe, the line-rate benchmark runs it
# under wine too, in a wine prefix made for the run.
set -uo pipefail

build=${1:-build}
windows_cli=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
# A benchmark with its arguments, one a line.
benches=(
  "download_bench"
  "line_rate_bench"
  "line_rate_bench --ser2net tcp"
  "line_rate_bench --ser2net rfc2217"
  "adapter_latency_bench"
  "multi_unit_bench"
  "station_bench"
  "hex_load_bench"
  "report_bench"
  "record_push_bench"
)
if [ -n "$windows_cli" ]; then
  prefix=$(cd "$build" && pwd)/bench-wine-prefix
  bash "$here/wine_prefix.sh" start "$prefix" "$windows_cli" || exit 1
  trap 'bash "$here/wine_prefix.sh" stop "$prefix"' EXIT
  benches[1]="line_rate_bench --windows-cli $windows_cli --wine-prefix $prefix"
fi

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
