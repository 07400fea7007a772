#!/usr/bin/env bash
# A program's --help against its manual page: every option the help shows is
# defined in the page (a line beginning with "*-"), and every option the page
# defines is in the help. For a program with commands, each command's own
# --help counts as well, and the commands the page lists (lines beginning with
# "*" under COMMANDS) are those the help lists.
#
#   bash man_page_options.sh PROGRAM PAGE.scd
set -euo pipefail
source "$(dirname "$0")/check_helpers.sh"
program=$1
page=$2

page_commands=$(page_commands "$page")

help=$(run_headless "$program" --help)
while IFS= read -r command; do
    [ -n "$command" ] || continue
    # shellcheck disable=SC2086
    help+=$'\n'$(run_headless "$program" $command --help)
done <<<"$page_commands"

# The first word of each line indented by at most four spaces under a
# "Commands:" heading, in any case and with any prefix ("Subcommands:"); lines
# indented deeper carry on a command's description.
help_commands=$(run_headless "$program" --help |
    awk 'tolower($0) ~ /commands:[ \t]*$/ {inside = 1; next}
         inside && /^  ?[ ]?[ ]?[a-z]/ {print $1; next}
         inside && /^[ \t]+/ {next}
         {inside = 0}' | sort -u)

compare() {  # what, from the help, from the page
    local only_help only_page
    only_help=$(comm -23 <(echo "$2" | sed '/^$/d') <(echo "$3" | sed '/^$/d'))
    only_page=$(comm -13 <(echo "$2" | sed '/^$/d') <(echo "$3" | sed '/^$/d'))
    [ -z "$only_help" ] || fail "$1 in '$(basename "$program") --help' but not in $page:" $only_help
    [ -z "$only_page" ] || fail "$1 in $page but not in '$(basename "$program") --help':" $only_page
}

help_options=$(echo "$help" | option_words)
page_options=$(grep '^\*-' "$page" | tr -d '*_' | option_words)
[ -n "$help_options" ] || fail "no option found in '$program --help'"
compare options "$help_options" "$page_options"
compare commands "$help_commands" "$(echo "$page_commands" | awk 'NF {print $1}' | sort -u)"

[ "${failures:-0}" -eq 0 ] || exit 1
echo "$(basename "$program"): $(echo "$help_options" | wc -l) options agree with $page"
