#!/usr/bin/env bash
# The files the package holds, against the list kept beside this script, and
# how they are owned and mode-set.
#
#   bash check_contents.sh OUT CONTENTS_LIST
set -euo pipefail
source "$(dirname "$0")/check_helpers.sh"
out=$1
list=$2
deb=$(echo "$out"/*.deb)

# dpkg-deb -c: mode owner/group size date time path
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
missing=$(comm -13 <(echo "$files") <(sort "$list"))
extra=$(comm -23 <(echo "$files") <(sort "$list"))
[ -z "$missing" ] || fail "not in the package:" $missing
[ -z "$extra" ] || fail "in the package but not in $list:" $extra

while read -r mode owner _ _ _ path _; do
    [ "$owner" = root/root ] || fail "$path is owned by $owner"
    case $mode in l*) continue ;; esac  # a link has no mode of its own
    case $path in
        ./usr/bin/*/ | */) wanted=drwxr-xr-x ;;
        ./usr/bin/*) wanted=-rwxr-xr-x ;;
        *) wanted=-rw-r--r-- ;;
    esac
    [ "$mode" = "$wanted" ] || fail "$path has mode $mode, not $wanted"
done <<<"$listing"

[ "${failures:-0}" -eq 0 ] || exit 1
echo "$(wc -l <<<"$files") files, as listed, owned by root with the usual modes"
