#!/bin/sh
# The main job: opens the editor on the example program.
#
# Without a display (no DISPLAY or WAYLAND_DISPLAY, as on a server or in CI)
# the editor cannot be shown. It is then started on a virtual display
# instead, where Ctrl+R runs the example and Ctrl+Q ends the editor; the
# program's output reaches this terminal through the editor's own standard
# output.
set -eu
BUILD=${1:-build}
EDITOR_BIN="$BUILD/bin/brelk-editor"
EXAMPLE=examples/hello.brelk

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$EDITOR_BIN" "$EXAMPLE"
fi

echo "run: no display; starting the editor on a virtual display, running $EXAMPLE with Ctrl+R there"
exec xvfb-run -a sh -c '
    QT_QPA_PLATFORM=xcb "$1" "$2" &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "^Brelk_quib\.Brelk\$" | head -n 1)
    if [ -z "$window" ]; then
        echo "run: the editor window did not appear" >&2
        kill "$pid" 2>/dev/null
        exit 1
    fi
    xdotool windowfocus --sync "$window"
    xdotool key ctrl+r
    # The run goes on in the background: wait for its window, then for its
    # runner to end, before Ctrl+Q (which would stop it).
    timeout 30 xdotool search --sync --onlyvisible --name "^Brelk_RUN\.Brelk\$" >/dev/null
    i=0
    while pgrep -P "$pid" -x RUN.exe >/dev/null && [ "$i" -lt 600 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    sleep 0.2
    xdotool windowfocus --sync "$window"
    xdotool key ctrl+q
    # Should the keys be lost, end the editor rather than wait for ever.
    i=0
    while kill -0 "$pid" 2>/dev/null && [ "$i" -lt 600 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "run: the editor did not end after Ctrl+Q" >&2
        kill "$pid" 2>/dev/null
        wait "$pid"
        exit 1
    fi
    wait "$pid"
' sh "$EDITOR_BIN" "$EXAMPLE"
