#!/usr/bin/env bash
# A wine prefix for korvalith-cli.exe, made once for a test run (tests/wine)
# or a benchmark run and removed at its end:
#
#     wine_prefix.sh start PREFIX EXE
#     wine_prefix.sh stop PREFIX
#
# A wineserver that persists keeps each run of the tool short; it and wine's
# own helpers keep no pipe of the test runner open, or the runner would wait
# for them.
set -euo pipefail

action=${1:?start or stop}
prefix=${2:?the prefix folder}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

stop() {
  if [ -d "$prefix" ]; then
    # A killed wineserver reports on stderr at length; none of it matters.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$prefix"
  fi
}

case $action in
  start)
    exe=${3:?the path of korvalith-cli.exe}
    if [ ! -f "$exe" ]; then
      echo "wine_prefix: $exe is missing; make windows builds it" >&2
      exit 1
    fi
    stop
    mkdir -p "$prefix"
    # Before wineboot, which would otherwise start a server of its own.
    wineserver -p </dev/null >/dev/null 2>&1
    log="$prefix/boot.log"
    if ! wineboot -i </dev/null >"$log" 2>&1; then
      echo "wine_prefix: wineboot failed:" >&2
      cat "$log" >&2
      exit 1
    fi
    # Wine gives COM1-COM4 the machine's own serial ports (here /dev/ttyS0,
    # the console): nothing a test runs may open them. The registry keeps the
    # mapping for any later start of wine's device manager; the links change
    # it now.
    ports_reg="$prefix/null-ports.reg"
    {
      printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
      for n in 1 2 3 4; do printf '"COM%s"="/dev/null"\n' "$n"; done
    } >"$ports_reg"
    if ! wine regedit /S "$ports_reg" </dev/null >>"$log" 2>&1; then
      echo "wine_prefix: mapping COM1-COM4 to /dev/null failed:" >&2
      cat "$log" >&2
      exit 1
    fi
    for n in 1 2 3 4; do ln -sfn /dev/null "$prefix/dosdevices/com$n"; done
    echo "wine_prefix: $prefix ready"
    ;;
  stop)
    stop
    ;;
  *)
    echo "wine_prefix: start or stop, not '$action'" >&2
    exit 2
    ;;
esac
