# Shell functions the packaging tests share. Source it.

# The option names in the text on stdin, one a line, sorted: long ones
# (--name) and short ones (-x) standing alone, as a help text or a manual page
# writes them whatever the layout around them ("-v, --verbose", "-p,--port",
# "[--json]", "--port=DEVICE").
option_words() {
    grep -oP '(?<![\w-])(--[a-z][a-z0-9-]*|-[A-Za-z])(?![\w-])' | sort -u || true
}

# The commands a manual page's COMMANDS section lists (lines beginning with
# "*"), one a line, without their arguments: "*config save* _FILE_" gives
# "config save".
page_commands() {
    awk '/^# /{inside = ($0 == "# COMMANDS")} inside && /^\*[a-z]/' "$1" | tr -d '*_' |
        awk '{c = ""; for (i = 1; i <= NF && $i ~ /^[a-z]/; i++) c = c (c ? " " : "") $i; print c}'
}

# Runs a program for its --help or --version as a user without a display
# would: neither X11 nor Wayland nor a Qt platform chosen for it.
run_headless() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"
}

fail() {
    echo "FAIL: $*" >&2
    failures=$((${failures:-0} + 1))
}
