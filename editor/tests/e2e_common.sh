# The set-up both end-to-end scripts share: sourced, never run. Before
# sourcing, a script sets E2E_NAME (the prefix of its messages) and
# E2E_TOOLS (the programs it needs; any missing skips it with status 77).
# Afterwards it has $tmp, a folder removed on exit, and `fail`, `wait_for`
# and `start_display`; the display goes on exit too, and so does the editor
# once the script has put its pid in editor_pid.

for tool in $E2E_TOOLS; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$E2E_NAME: $tool is not installed; skipped"
        exit 77
    fi
done

tmp=$(mktemp -d)
xvfb_pid=
editor_pid=
cleanup() {
    [ -n "$editor_pid" ] && kill "$editor_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "$E2E_NAME: FAILED: $*"
    for log in xvfb.log editor.out editor.err; do
        [ -s "$tmp/$log" ] && { echo "--- $log"; cat "$tmp/$log"; }
    done
    exit 1
}

# Polls a shell condition for up to $1 seconds.
wait_for() {
    limit=$(( $1 * 10 ))
    shift
    i=0
    while ! eval "$1"; do
        i=$((i + 1))
        [ "$i" -ge "$limit" ] && return 1
        sleep 0.1
    done
    return 0
}

# A display of our own: Xvfb picks a free number and writes it to fd 3.
# Qt is told to use it, whatever the environment says.
start_display() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
    xvfb_pid=$!
    wait_for 30 '[ -s "$tmp/display" ]' || fail "Xvfb did not start"
    DISPLAY=":$(cat "$tmp/display")"
    export DISPLAY
    QT_QPA_PLATFORM=xcb
    export QT_QPA_PLATFORM
}
