#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time:
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# The seed corpus in fuzz/corpus/ is read, never written: what a run finds
# goes to build-fuzz/corpus/. A crash leaves its input in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKORVALITH_FUZZ=ON \
  -DKORVALITH_BUILD_GUI=OFF -DKORVALITH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
for target in hex_fuzz protocol_fuzz; do
  seeds=fuzz/corpus/${target%_fuzz}
  work=$build/corpus/${target%_fuzz}
  mkdir -p "$work"
  echo "== $target: ${seconds}s"
  (cd "$build" && "./bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="./$target-" "../$work" "../$seeds" 2>&1 |
     grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)|ERROR|SUMMARY' || true)
done
