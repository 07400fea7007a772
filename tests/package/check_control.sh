#!/usr/bin/env bash
# The package's name, version, architecture, dependencies and descriptive
# fields.
#
#   bash check_control.sh OUT VERSION
set -euo pipefail
source "$(dirname "$0")/check_helpers.sh"
out=$1
version=$2
arch=$(dpkg --print-architecture)
deb="$out/korvalith_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "FAIL: no $deb; made: $(ls "$out")" >&2; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {  # name, wanted value
    [ "$(field "$1")" = "$2" ] || fail "$1 is '$(field "$1")', not '$2'"
}
expect_field Package korvalith
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Section electronics
expect_field Priority optional
[[ $(field Maintainer) =~ ^[^\<\>@]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\.[a-z]+\>$ ]] ||
    fail "Maintainer is not 'Name <address>': $(field Maintainer)"

# Computed from the binaries (dpkg-shlibdeps) and given by hand.
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 fonts-wine fonts-paratype qt6-qpa-plugins; do
    grep -qxF "$package" <<<"$depends" || fail "Depends lacks $package: $(field Depends)"
done

description=$(field Description)
synopsis=$(head -n1 <<<"$description")
[ -n "$synopsis" ] && [ "${#synopsis}" -le 80 ] || fail "bad synopsis: '$synopsis'"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no extended description: $description"

[ "${failures:-0}" -eq 0 ] || exit 1
echo "control fields of $(basename "$deb") as expected"
