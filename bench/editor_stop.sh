#!/bin/sh
# How fast the editor answers while a program floods the run window, on a
# loaded machine: two busy processes pinned to each processor run
# meanwhile. For each round, Ctrl+R starts `WHILE 1 THEN PRINT("x")`; every
# second of the flood (FLOOD seconds, 1 by default) a key typed into the
# editor (and saved with Ctrl+S) is timed until it reaches the file; then
# the stop is timed until the runner is gone: Esc in the run window, or
# with "editor" Ctrl+F2 in the editor window. A long flood (15 s or more
# here) reaches the point where the window starts dropping its oldest
# output. Prints each round and the median and worst times.
# Target: every stop within one second.
#
# Usage: bench/editor_stop.sh PATH/TO/brelk-editor [ROUNDS] [run|editor] [FLOOD]
set -u
EDITOR_BIN=$(realpath "$1")
ROUNDS=${2:-15}
STOP_FROM=${3:-run}
FLOOD=${4:-1}
case $STOP_FROM in
run) stop_key=Escape ;;
editor) stop_key=ctrl+F2 ;;
*) echo "editor_stop: stop from 'run' or 'editor', not '$STOP_FROM'"; exit 2 ;;
esac
for tool in Xvfb xdotool taskset; do
    command -v "$tool" >/dev/null 2>&1 || { echo "editor_stop: $tool is not installed"; exit 2; }
done

tmp=$(mktemp -d)
pids=
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

now() { date +%s.%N; }
alive() { [ -r "/proc/$1/stat" ] && ! sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | grep -q '^Z'; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
pids="$pids $!"
i=0; while [ ! -s "$tmp/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
DISPLAY=":$(cat "$tmp/display")"; export DISPLAY
QT_QPA_PLATFORM=xcb; export QT_QPA_PLATFORM

doc="$tmp/flood.Brelk"
printf 'WHILE 1 THEN PRINT("x")\n' >"$doc"
cd "$tmp" || exit 1
"$EDITOR_BIN" "$doc" >/dev/null 2>&1 &
editor=$!
pids="$pids $editor"
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brelk_quib\.Brelk$' | head -n 1)
[ -n "$window" ] || { echo "editor_stop: no editor window"; exit 1; }

cpus=$(nproc)
c=0
while [ $c -lt "$cpus" ]; do
    for k in 1 2; do
        taskset -c "$c" sh -c 'while :; do :; done' &
        pids="$pids $!"
    done
    c=$((c + 1))
done

: >"$tmp/stops"; : >"$tmp/keys"
keys_sent=0
round=1
while [ $round -le "$ROUNDS" ]; do
    xdotool windowfocus --sync "$window"
    xdotool search --onlyvisible --name '^Brelk_RUN' >"$tmp/before" 2>/dev/null
    xdotool key ctrl+End ctrl+r
    runner=
    i=0; while [ -z "$runner" ] && [ $i -lt 100 ]; do
        runner=$(pgrep -P "$editor" -x RUN.exe | head -n 1); sleep 0.1; i=$((i + 1)); done
    # Keys in the editor, saved: the time until the file holds each.
    flooded=0
    round_keys=
    while [ $flooded -lt "$FLOOD" ]; do
        sleep 1
        flooded=$((flooded + 1))
        xdotool windowfocus --sync "$window"
        t0=$(now)
        xdotool key Return ctrl+s
        keys_sent=$((keys_sent + 1))
        while [ "$(wc -l <"$doc")" -lt $((keys_sent + 1)) ]; do sleep 0.01; done
        t1=$(now)
        awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }' >>"$tmp/keys"
        round_keys="$round_keys $(tail -n 1 "$tmp/keys")"
    done
    if [ "$STOP_FROM" = run ]; then
        run=$(xdotool search --onlyvisible --name '^Brelk_RUN' | grep -vxF -f "$tmp/before" | head -n 1)
        xdotool windowfocus --sync "$run"
    fi
    t0=$(now)
    xdotool key "$stop_key"
    while alive "$runner"; do sleep 0.005; done
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }' >>"$tmp/stops"
    worst_key=$(echo $round_keys | tr ' ' '\n' | sort -n | tail -n 1)
    printf 'round %2d: worst key saved after %ss, stopped after %ss\n' "$round" "$worst_key" "$(tail -n 1 "$tmp/stops")"
    round=$((round + 1))
done
for what in keys stops; do
    sort -n "$tmp/$what" | awk -v what="$what" '{ v[NR] = $1; if ($1 > 1) over++ } END {
        printf "%s: median %.3fs, worst %.3fs, over one second: %d of %d\n", what, v[int((NR + 1) / 2)], v[NR], over, NR }'
done
