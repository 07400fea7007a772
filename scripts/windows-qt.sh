#!/usr/bin/env bash
# Builds a static Qt for Windows (MinGW-w64) from Debian's own qt6-base source,
# once per machine, into a cache folder outside the repository:
#
#   ${KORVALITH_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvalith}/qt-VERSION-mingw-static-HASH
#
# HASH covers the Debian source version, the configure options, the toolchain
# and the compiler version, so a change to any of them builds a new Qt beside
# the old one. A finished build is marked by .korvalith-complete in the folder
# and reused from then on; `make clean` does not touch it. A build that was
# stopped (a killed make, a reboot) keeps its work folder, work-HASH, beside
# it; the next run continues that configured build where it stopped.
#
#   scripts/windows-qt.sh                 builds when missing, prints the folder
#   scripts/windows-qt.sh --print-prefix  prints the folder without building
#
# Qt's host tools (moc, rcc, uic) come from Debian's qt6-base-dev-tools, which
# must be the same Qt version as the source. The source is fetched through a
# private apt configuration (its own deb-src list, index and cache), so the
# system's apt sources stay as they are.
set -euo pipefail

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || true)
if [ -z "$host_version" ]; then
  echo "windows-qt: qt6-base-dev-tools is not installed (make setup installs it)" >&2
  exit 1
fi
qt_version=${host_version%%+*}
mirror=${KORVALITH_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=${KORVALITH_DEBIAN_SUITE:-bookworm}
cc=x86_64-w64-mingw32-gcc-posix
cxx=x86_64-w64-mingw32-g++-posix
host_cmake=/usr/lib/x86_64-linux-gnu/cmake

# Debian's source drops src/3rdparty/wintab, so the Windows platform plugin is
# built without tablet events (it would fail on wintab.h otherwise). Only what
# the window and its tests use: no JPEG or GIF, no Concurrent or Xml module,
# and none of the widgets, dialogs and text formats that neither the window,
# its file and message dialogs nor its tests use (about 120 of 950 files).
# Direct2D stays: without it QtGui leaves out the DirectWrite font database
# that the Windows platform plugin still calls, and nothing using the plugin
# links; its own platform plugin (Direct2D 1.1), a second Windows plugin that
# nothing loads, goes. FreeType stays: the offscreen platform draws with it.
# No HarfBuzz: a sixth of the whole build (its subsetter and layout tables),
# where the window's Latin captions and log lines in Tahoma need no shaping
# beyond the font engine's own glyphs and kerning.
configure_options=(
  -release -static -opensource -confirm-license
  -nomake examples -nomake tests
  -no-opengl -no-dbus -no-feature-sql -no-feature-network -no-feature-printsupport
  -no-feature-jpeg -no-feature-gif
  -qt-zlib -qt-libpng -qt-freetype -no-harfbuzz -qt-pcre -qt-doubleconversion
  -qt-host-path /usr
  -no-feature-direct2d1_1 -no-feature-concurrent -no-feature-xml
  -no-feature-graphicsview -no-feature-mdiarea -no-feature-dockwidget -no-feature-calendarwidget
  -no-feature-datetimeedit -no-feature-dial -no-feature-lcdnumber -no-feature-splashscreen
  -no-feature-toolbox -no-feature-keysequenceedit -no-feature-fontcombobox -no-feature-columnview
  -no-feature-syntaxhighlighter -no-feature-colordialog -no-feature-fontdialog -no-feature-wizard
  -no-feature-errormessage -no-feature-undoview -no-feature-undogroup -no-feature-undostack
  -no-feature-undocommand -no-feature-textodfwriter -no-feature-textmarkdownreader
  -no-feature-textmarkdownwriter -no-feature-pdf -no-feature-movie -no-feature-picture
  -no-feature-sessionmanager -no-feature-sharedmemory -no-feature-systemsemaphore
)
cmake_options=(
  -G Ninja
  -DQT_HOST_PATH_CMAKE_DIR=$host_cmake
  -DFEATURE_tabletevent=OFF
)

toolchain_text="set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
"

compiler_version=$($cxx -dumpfullversion 2>/dev/null || echo none)
key=$(printf '%s\n' "$host_version" "${configure_options[*]}" "${cmake_options[*]}" \
        "$toolchain_text" "$compiler_version" | sha256sum | cut -c1-12)
cache_root=${KORVALITH_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvalith}
prefix=$cache_root/qt-$qt_version-mingw-static-$key
stamp=$prefix/.korvalith-complete

# The stamp of a finished build. The time is that of the run that finished
# it: only what was left when it continued a stopped build.
write_stamp() {
  local seconds=$1 resumed=$2 jobs=$3
  {
    echo "qt6-base $host_version, built $(date -u +%Y-%m-%dT%H:%M:%SZ) in $seconds s with $jobs jobs"
    echo "resumed $resumed"
    echo "configure ${configure_options[*]} -- ${cmake_options[*]}"
    echo "compiler $cxx $compiler_version"
  } >"$stamp"
}

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
# Two builds started at once (two make runs) wait for each other; the second
# finds the first one's result.
exec 9>"$cache_root/qt-$key.lock"
flock 9

if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

if ! command -v "$cxx" >/dev/null; then
  echo "windows-qt: $cxx is missing (make setup installs it)" >&2
  exit 1
fi

jobs=${JOBS:-$(nproc)}
work=$cache_root/work-$key
# Kept with the Qt it builds: Qt's own qt.toolchain.cmake names it, and the
# configured build in the work folder refers to it.
toolchain=$prefix/mingw-w64.cmake
started=$(date +%s)

if [ -f "$work/build/build.ninja" ] && [ -x "$work/src/qtbase/configure" ]; then
  resumed=yes
  echo "windows-qt: continuing the stopped build of Qt $qt_version for Windows in $work" >&2
  echo "windows-qt: a whole build takes about 17 minutes on 2 idle cores (865 build steps)," >&2
  echo "windows-qt: longer on a busy machine; this run does what is left of it" >&2
  mkdir -p "$prefix"
  [ -f "$toolchain" ] || printf '%s' "$toolchain_text" >"$toolchain"
else
  resumed=no
  echo "windows-qt: no Qt $qt_version for Windows in $prefix" >&2
  echo "windows-qt: building it from Debian's qt6-base $host_version source, once per machine:" >&2
  echo "windows-qt: about 17 minutes on 2 idle cores (865 build steps), longer on a busy" >&2
  echo "windows-qt: machine, and about 1.5 GB of temporary space" >&2

  rm -rf "$work" "$prefix"
  mkdir -p "$prefix" "$work"/apt/sources.list.d "$work"/apt/lists/partial \
           "$work"/apt/cache/archives/partial "$work"/src
  cat >"$work/apt/sources.list.d/debian-src.sources" <<SOURCES
Types: deb-src
URIs: $mirror
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt_private=(
    -o Dir::Etc::SourceList=/dev/null
    -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
    -o Dir::State::Lists="$work/apt/lists"
    -o Dir::Cache="$work/apt/cache"
  )
  # As root, apt hands downloads to the _apt user, who cannot write here.
  if [ "$(id -u)" -eq 0 ]; then apt_private+=(-o APT::Sandbox::User=root); fi
  echo "windows-qt: fetching the source index of $suite" >&2
  apt-get "${apt_private[@]}" -qq update >&2
  echo "windows-qt: fetching qt6-base $host_version source" >&2
  (cd "$work/src" && apt-get "${apt_private[@]}" -qq source --download-only "qt6-base=$host_version" >&2)
  dsc=$(ls "$work"/src/qt6-base_*.dsc)
  dpkg-source --no-check -x "$dsc" "$work/src/qtbase" >&2

  printf '%s' "$toolchain_text" >"$toolchain"
  mkdir -p "$work/build"
  (
    cd "$work/build"
    "$work/src/qtbase/configure" -prefix "$prefix" "${configure_options[@]}" -- "${cmake_options[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" >"$work/configure.log" 2>&1 ||
      { tail -n 40 "$work/configure.log" >&2; echo "windows-qt: configure failed, see $work/configure.log" >&2; exit 1; }
  )
fi

# A build that fails or is stopped keeps the work folder for the next run.
(
  cd "$work/build"
  cmake --build . --parallel "$jobs" >>"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; echo "windows-qt: build failed, see $work/build.log" >&2; exit 1; }
  cmake --install . >"$work/install.log" 2>&1 ||
    { tail -n 40 "$work/install.log" >&2; echo "windows-qt: install failed, see $work/install.log" >&2; exit 1; }
)

elapsed=$(($(date +%s) - started))
write_stamp "$elapsed" "$resumed" "$jobs"
rm -rf "$work"
echo "windows-qt: Qt $qt_version for Windows built in $((elapsed / 60)) min $((elapsed % 60)) s" \
     "(continued a stopped build: $resumed)" >&2
echo "$prefix"
