#!/usr/bin/env bash
# The package unpacked into a scratch root: the three programs answer
# --version from there without a display; the desktop entry, the AppStream
# metadata and the manual pages pass their checkers; the icons have their
# sizes; the completion loads; the changelog and the metadata name this
# version.
#
#   bash check_installed.sh OUT VERSION
set -euo pipefail
source "$(dirname "$0")/check_helpers.sh"
out=$1
version=$2
root=$out/root
share=$root/usr/share

for program in korvalith korvalith-cli korvalith-sim; do
    if ! got=$(run_headless "$root/usr/bin/$program" --version 2>&1); then
        fail "$program --version failed: $got"
    elif [ "$got" != "$program $version" ]; then
        fail "$program --version says '$got', not '$program $version'"
    fi
done

entry=$share/applications/korvalith.desktop
if ! said=$(desktop-file-validate "$entry" 2>&1) || [ -n "$said" ]; then
    fail "desktop-file-validate: $said"
fi
if ! said=$(appstreamcli validate-tree --no-net "$root" 2>&1); then
    fail "appstreamcli validate-tree: $said"
fi
icon=$(sed -n 's/^Icon=//p' "$entry")
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry runs $exec_name, which is not installed"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png=$share/icons/hicolor/32x32/apps/$icon.png
size=$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')
[ "$size" = 0000002000000020 ] || fail "$png is not 32 x 32: $size"
svg=$share/icons/hicolor/scalable/apps/$icon.svg
grep -q '<svg[^>]* viewBox="0 0 128 128"' "$svg" || fail "$svg is not a square SVG drawing"

for page in "$share"/man/man1/*.1.gz; do
    said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
    [ -z "$said" ] || fail "$(basename "$page") renders with: $said"
    zcat "$page" | grep -q "korvalith $version" || fail "$(basename "$page") does not name version $version"
done

completion=$share/bash-completion/completions/korvalith-cli
bash -c 'source "$1" && complete -p korvalith-cli' _ "$completion" >/dev/null ||
    fail "$completion does not register a completion for korvalith-cli"

changelog_version=$(zcat "$share/doc/korvalith/changelog.gz" | sed -n '1s/^korvalith (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] ||
    fail "the changelog's newest entry is '$changelog_version', not $version"
metainfo=$share/metainfo/com.korvalith.ServiceTool.metainfo.xml
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the AppStream metadata's newest release is '$release', not $version"

[ "${failures:-0}" -eq 0 ] || exit 1
echo "the unpacked package runs and its desktop, AppStream and manual files pass their checks"
