#!/usr/bin/env bash
# Debian's package checker finds no error in the package. What it still warns
# about is printed, for the record.
#
#   bash check_lintian.sh OUT
set -euo pipefail
deb=$(echo "$1"/*.deb)
status=0
said=$(lintian --fail-on error --no-tag-display-limit "$deb" 2>&1) || status=$?
[ -z "$said" ] || echo "$said"
if [ "$status" -ne 0 ]; then
    echo "FAIL: lintian exited with $status" >&2
    exit 1
fi
echo "lintian: no errors in $(basename "$deb")"
