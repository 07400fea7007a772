#!/usr/bin/env bash
# korvalith-cli's bash completion, driven as bash drives it: COMP_WORDS and
# COMP_CWORD set, the function called, COMPREPLY read.
#
#   bash bash_completion_test.sh COMPLETION_SCRIPT KORVALITH_CLI PAGE.scd
source "$(dirname "$0")/check_helpers.sh"
completion=$1
cli=$2
page=$3
# shellcheck disable=SC1090
source "$completion"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvalith-completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/sub"
touch "$scratch/fw.hex" "$scratch/FW2.HEX" "$scratch/line.json" "$scratch/notes.txt" \
    "$scratch/run.log" "$scratch/page.html"
ln -s /dev/null "$scratch/port-link"  # stands for a link to a pseudo-terminal

# The words of LINE as bash splits them ("=" a word of its own); a LINE that
# ends in a blank completes an empty word.
complete_line() {
    local line=$1
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _korvalith_cli 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

# line | words that must be offered | words that must not (blank-separated)
s=$scratch
cases=(
    "korvalith-cli |info flash station hex config ports|--json show $s/fw.hex"
    "korvalith-cli sta|station|flash"
    "korvalith-cli station $s/|$s/fw.hex $s/sub|$s/line.json"
    "korvalith-cli station $s/fw.hex --config $s/|$s/line.json $s/sub|$s/fw.hex 1 2"
    "korvalith-cli station $s/fw.hex --quiet-gap ||1 2 $s/fw.hex"
    "korvalith-cli flash $s/fw.hex --station ||1 2 $s/fw.hex"
    "korvalith-cli station $s/fw.hex --operator = ||1 2 $s/fw.hex"
    "korvalith-cli flash $s/fw.hex --lot L7 --st|--station|--lot"
    "korvalith-cli --station bench --lot L7 fl|flash|"
    "korvalith-cli co|config|info"
    "korvalith-cli config |show save load restore|info config"
    "korvalith-cli --port 2 config s|show save|load restore 2"
    "korvalith-cli --port = /dev/null config |show save load restore|info"
    "korvalith-cli -v --json con|config|"
    "korvalith-cli --port |1 2|info $s/fw.hex"
    "korvalith-cli --port =|1 2|info"
    "korvalith-cli info --port /dev/nu|/dev/null|1 2"
    "korvalith-cli --port $s/|$s/port-link $s/sub/|$s/fw.hex $s/notes.txt"
    "korvalith-cli flash $s/|$s/fw.hex $s/FW2.HEX $s/sub|$s/line.json $s/notes.txt"
    "korvalith-cli --port 1 hex $s/no|$s/notes.txt|"
    "korvalith-cli config load $s/|$s/line.json $s/sub|$s/fw.hex"
    "korvalith-cli config save $s/l|$s/line.json|"
    "korvalith-cli flash $s/fw.hex ||info $s/fw.hex"
    "korvalith-cli --j|--json|--port info"
    "korvalith-cli -p |1 2|info $s/fw.hex"
    "korvalith-cli -q -p 2 con|config|"
    "korvalith-cli --log $s/no|$s/notes.txt|1 2"
    "korvalith-cli --log $s/run.log fl|flash|$s/fw.hex"
    "korvalith-cli rep|report|"
    "korvalith-cli report $s/|$s/run.log $s/sub|$s/fw.hex"
    "korvalith-cli report $s/run.log $s/|$s/run.log|$s/fw.hex"
    "korvalith-cli report --since ||$s/run.log 1 2 report"
    "korvalith-cli report --until 2026-12-15 $s/r|$s/run.log|"
    "korvalith-cli report --html $s/|$s/page.html $s/sub|$s/run.log"
    "korvalith-cli rec|record|"
    "korvalith-cli record |init push|info report"
    "korvalith-cli record push $s/|$s/run.log $s/sub|$s/fw.hex"
    "korvalith-cli record push $s/run.log --to ||$s/run.log 1 2"
    "korvalith-cli record push --to host=db $s/r|$s/run.log|"
    "korvalith-cli record init --station-role ||1 2 record"
    "korvalith-cli record init --st|--station-role --station|"
    "korvalith-cli ports |assign unassign tune|info 1"
    "korvalith-cli ports tune |1 2|assign $s/fw.hex"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r line offered refused <<<"$entry"
    got=$(complete_line "$line")
    for word in $offered; do
        grep -qxF -- "$word" <<<"$got" || fail "'$line' does not offer $word; offers: $(echo $got)"
    done
    for word in $refused; do
        grep -qxF -- "$word" <<<"$got" && fail "'$line' offers $word; offers: $(echo $got)"
    done
done

# Whatever is offered for --port is 1, 2, a character device or a folder.
while IFS= read -r device; do
    [[ $device == [12] || -c $device || -d $device ]] || fail "--port offers $device"
done < <(complete_line "korvalith-cli --port ")

# Every option the tool's --help shows is offered.
offered=$(complete_line "korvalith-cli -")
for option in $("$cli" --help | option_words); do
    grep -qxF -- "$option" <<<"$offered" || fail "'korvalith-cli -' does not offer $option"
done

# Every command the manual page lists completes word by word.
while read -r -a command; do
    typed="korvalith-cli "
    for word in "${command[@]}"; do
        complete_line "$typed" | grep -qxF -- "$word" || fail "'$typed' does not offer $word"
        typed+="$word "
    done
done < <(page_commands "$page")

[ "${failures:-0}" -eq 0 ] || exit 1
echo "bash completion: ${#cases[@]} lines complete as expected"
