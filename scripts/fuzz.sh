#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time:
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# The targets and their seed folders are listed in fuzz/targets.txt. What a
# run finds on its way goes to build-fuzz/corpus/. A target that fails (a
# crash, a broken property, a leak, a time-out) has its input copied into its
# folder of fuzz/corpus/ as found-*, where the ordinary tests replay it (the
# fuzz.* tests): commit it with the fix. The script fails after every target
# has had its turn.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKORVALITH_FUZZ=ON \
  -DKORVALITH_BUILD_GUI=OFF -DKORVALITH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
failed=()
while read -r target seeds_name; do
  case "$target" in '' | '#'*) continue ;; esac
  seeds=fuzz/corpus/$seeds_name
  work=$build/corpus/$seeds_name
  mkdir -p "$work"
  echo "== $target: ${seconds}s"
  status=0
  (cd "$build" && "./bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="./$target-" "../$work" "../$seeds" >"$target.log" 2>&1) || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)|ERROR|SUMMARY' \
    "$build/$target.log" || true
  if [ "$status" -ne 0 ]; then
    echo "== $target FAILED (exit $status); the whole output is in $build/$target.log"
    for artifact in "$build/$target"-*; do
      [ -f "$artifact" ] || continue
      kept=$seeds/found-${artifact##*/$target-}
      cp "$artifact" "$kept"
      echo "== kept its input as $kept: the fuzz.$target test replays it"
    done
    failed+=("$target")
  fi
done <fuzz/targets.txt
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: ${failed[*]} failed" >&2
  exit 1
fi
