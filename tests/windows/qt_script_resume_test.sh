#!/usr/bin/env bash
# scripts/windows-qt.sh with a cache folder of the test's own, whose work
# folder holds a stand-in for a stopped Qt build: a small configured CMake
# project in work-HASH/build. The script must continue it (build, install,
# stamp) rather than fetch and configure afresh, keep it when its build
# fails, and reuse a finished one.
#
#     qt_script_resume_test.sh SOURCE_DIR
set -euo pipefail

script=${1:?the source folder}/scripts/windows-qt.sh
cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
export KORVALITH_QT_CACHE=$cache JOBS=1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix=$(bash "$script" --print-prefix)
case $prefix in "$cache"/qt-*) ;; *) fail "the prefix $prefix is not in the test's cache" ;; esac
key=${prefix##*-}
work=$cache/work-$key

# A stopped build: configured, nothing built yet. Its configure must not run
# again, nor may the source be fetched again (a stand-in that fails).
stopped_build() {
  local build_rule=$1
  rm -rf "$work" "$prefix"
  mkdir -p "$work/src/qtbase" "$work/project" "$work/build"
  printf '#!/bin/sh\necho configure ran again >&2\nexit 1\n' >"$work/src/qtbase/configure"
  chmod +x "$work/src/qtbase/configure"
  cat >"$work/project/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.25)
project(stand_in NONE)
add_custom_command(OUTPUT built.txt COMMAND $build_rule)
add_custom_target(all_built ALL DEPENDS built.txt)
install(FILES \${CMAKE_BINARY_DIR}/built.txt DESTINATION lib)
PROJECT
  cmake -S "$work/project" -B "$work/build" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  echo "earlier run" >"$work/build.log"
}

# 1. The stopped build is continued, installed and stamped as resumed.
stopped_build "\${CMAKE_COMMAND} -E touch built.txt"
out=$(bash "$script" 2>"$cache/err") || fail "resume exited $?: $(cat "$cache/err")"
[ "$out" = "$prefix" ] || fail "printed '$out', not the prefix"
grep -q "continuing the stopped build" "$cache/err" || fail "no word of resuming: $(cat "$cache/err")"
grep -qE "about [0-9]+ minutes on 2 idle cores" "$cache/err" || fail "no word of how long a build takes"
[ -f "$prefix/lib/built.txt" ] || fail "the stopped build was not built and installed"
[ -f "$prefix/mingw-w64.cmake" ] || fail "the toolchain file is missing from the prefix"
grep -qx "resumed yes" "$prefix/.korvalith-complete" || fail "stamp: $(cat "$prefix/.korvalith-complete")"
grep -Eq "^qt6-base .*, built .* in [0-9]+ s with 1 jobs$" "$prefix/.korvalith-complete" ||
  fail "stamp: $(cat "$prefix/.korvalith-complete")"
[ ! -e "$work" ] || fail "the work folder of a finished build was left"

# 2. A finished Qt is reused as it is.
touch "$prefix/lib/reused"
out=$(bash "$script" 2>"$cache/err") || fail "reuse exited $?"
[ "$out" = "$prefix" ] && [ -f "$prefix/lib/reused" ] && [ ! -s "$cache/err" ] ||
  fail "a finished Qt was not reused as it is: $(cat "$cache/err")"

# 3. A build that fails again keeps its work folder and what it logged, for the next run.
stopped_build "\${CMAKE_COMMAND} -E false"
if bash "$script" >/dev/null 2>"$cache/err"; then fail "a failing build gave success"; fi
grep -q "build failed" "$cache/err" || fail "no word of the failure: $(cat "$cache/err")"
[ -f "$work/build/build.ninja" ] || fail "the work folder of a failed build was removed"
grep -q "earlier run" "$work/build.log" || fail "the earlier runs' log was overwritten"
[ ! -f "$prefix/.korvalith-complete" ] || fail "a failed build was stamped"
echo "windows-qt.sh resumes, reuses and keeps a failed build"
