#!/usr/bin/env bash
# Makes the Debian package from the build tree as `make package` does, but
# into OUT without compiling anything, and unpacks it into OUT/root for the
# tests that follow.
#
#   bash build_package.sh CPACK BUILD_DIR OUT
set -euo pipefail
cpack=$1
build=$2
out=$3

rm -rf "$out"
mkdir -p "$out"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log"
    exit 1
fi
rm -rf "$out/_CPack_Packages"
shopt -s nullglob
debs=("$out"/*.deb)
if [ "${#debs[@]}" -ne 1 ]; then
    echo "FAIL: cpack made ${#debs[@]} packages, not one:" "${debs[@]}" >&2
    exit 1
fi
dpkg-deb -x "${debs[0]}" "$out/root"
echo "made $(basename "${debs[0]}") ($(du -k "${debs[0]}" | cut -f1) KiB)"
