#!/bin/sh
# End to end: the real editor on a virtual X display, driven by real key
# events. Types a small program into a new document, saves it with Ctrl+S,
# saves a copy with Ctrl+Shift+S through the Save As dialog, and runs the
# copy with Ctrl+R. Then runs a program that prints without end, sees its
# output painted while it runs and stops it with Esc; plays a guessing game
# by typing its answers into the run window; answers Cancel when
# Ctrl+Q asks about unsaved text; exits with Ctrl+Q during a run; and kills
# an editor during a run. No runner may outlive its editor.
#
# Usage: e2e_editor.sh PATH/TO/brelk-editor
# Exit status 77 (skipped) when Xvfb, xdotool or xwd is missing.
set -u

EDITOR_BIN=$1
E2E_NAME=e2e
E2E_TOOLS="Xvfb xdotool xwd python3"
. "$(dirname "$0")/e2e_common.sh"

# Whether a process is alive; a zombie that nobody has collected is not.
alive() {
    [ -r "/proc/$1/stat" ] && ! sed 's/.*) //' "/proc/$1/stat" | grep -q '^Z'
}

# The runner that the editor with pid $1 has started, if any.
runner_of() {
    pgrep -P "$1" -x RUN.exe | head -n 1
}

# Whether the window shows text: dark pixels on its light background.
painted_with_text() {
    xwd -silent -id "$1" >"$tmp/shot.xwd" 2>/dev/null || return 1
    python3 - "$tmp/shot.xwd" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
header_size, = struct.unpack(">I", data[0:4])
ncolors, = struct.unpack(">I", data[76:80])
pixels = data[header_size + 12 * ncolors:]
dark = sum(1 for i in range(0, len(pixels) - 3, 4) if max(pixels[i], pixels[i + 1], pixels[i + 2]) < 0x60)
sys.exit(0 if dark > 100 else 1)
PY
}

start_display

mkdir "$tmp/work"
cd "$tmp/work" || exit 1
doc="$tmp/work/doc.Brelk"
copy="$tmp/work/copy.Brelk"

"$EDITOR_BIN" "$doc" >"$tmp/editor.out" 2>"$tmp/editor.err" &
editor_pid=$!

# Without a window manager nothing gives the new window the keyboard focus.
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brelk_quib\.Brelk$' | head -n 1)
[ -n "$window" ] || fail "the editor window did not appear"
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window"

# Ctrl+S saves, adding the missing line feed.
xdotool type --delay 20 'PRINT("hi")'
xdotool key Return
xdotool type --delay 20 'PRINT(6 * 7)'
xdotool key ctrl+s
expected=$(printf 'PRINT("hi")\nPRINT(6 * 7)\nEND')
wait_for 20 '[ "$(cat "$doc"; printf END)" = "$expected" ]' \
    || fail "after Ctrl+S the document holds: $(cat "$doc")"

# Ctrl+Shift+S is Save As, not Save: the new text goes to the copy only.
xdotool key Return
xdotool type --delay 20 '# more'
xdotool key ctrl+shift+s
dialog=$(timeout 30 xdotool search --sync --onlyvisible --name '^Save As$' | head -n 1)
[ -n "$dialog" ] || fail "Ctrl+Shift+S showed no Save As dialog"
xdotool windowfocus --sync "$dialog" || fail "cannot focus the Save As dialog"
xdotool type --delay 20 "$copy"
xdotool key Return
expected_copy=$(printf 'PRINT("hi")\nPRINT(6 * 7)\n# more\nEND')
wait_for 20 '[ "$(cat "$copy" 2>/dev/null; printf END)" = "$expected_copy" ]' \
    || fail "after Save As the copy holds: $(cat "$copy" 2>/dev/null)"
[ "$(cat "$doc"; printf END)" = "$expected" ] || fail "Ctrl+Shift+S also saved the first document"

# Ctrl+R runs the saved copy in a window of its own; the editor echoes the
# runner's output, end mark (three zero-width spaces) included, and a line end.
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window again"
xdotool key ctrl+r
run_window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brelk_RUN\.Brelk' | head -n 1)
[ -n "$run_window" ] || fail "Ctrl+R showed no run window"
printf 'hi\n42\n\342\200\213\342\200\213\342\200\213\n' >"$tmp/run.expected"
wait_for 20 'cmp -s "$tmp/editor.out" "$tmp/run.expected"' \
    || fail "after Ctrl+R the editor's standard output is: $(od -c "$tmp/editor.out")"
[ ! -e "$tmp/work/run_traceback.txt" ] || fail "the run wrote run_traceback.txt: $(cat "$tmp/work/run_traceback.txt")"

# A program that prints without end: the run window paints its output while
# it runs, and Esc in that window stops it, runner and all, within a second.
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window again"
xdotool key ctrl+a
xdotool type --delay 20 'WHILE 1 THEN PRINT("xxxxxxxx")'
xdotool key ctrl+r
wait_for 20 '[ -n "$(runner_of "$editor_pid")" ]' || fail "Ctrl+R started no runner for the endless program"
runner=$(runner_of "$editor_pid")
endless=$(xdotool search --onlyvisible --name '^Brelk_RUN\.Brelk$' | while read -r w; do
    [ "$w" != "$run_window" ] && echo "$w"; done | head -n 1)
[ -n "$endless" ] || fail "no second run window"
wait_for 20 'painted_with_text "$endless"' || fail "the run window shows no output while the program runs"
alive "$runner" || fail "the endless program ended by itself"
xdotool windowfocus --sync "$endless" || fail "cannot focus the run window"
xdotool key Escape
wait_for 1 '! alive "$runner"' || fail "Esc did not stop the runner within a second"
kill -0 "$editor_pid" 2>/dev/null || fail "stopping the run ended the editor"

# A guessing game played in the run window. The window takes the keyboard
# when the program first asks, since nothing was typed into the editor
# after Ctrl+R; each answer is typed once the program waits for it.
reads_input() {
    grep -q '^0 0x0 ' /proc/"$1"/task/*/syscall 2>/dev/null
}
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window again"
xdotool key ctrl+a
for line in 'VAR secret = 37' 'VAR guess = 0' 'WHILE guess != secret THEN' 'PRINT("Your guess:")' \
        'VAR guess = INPUT_INT()' 'IF guess < secret THEN PRINT("higher") ELIF guess > secret THEN PRINT("lower")' \
        'END' 'PRINT("Right!")'; do
    xdotool type --delay 10 "$line"
    xdotool key Return
done
echoed_before=$(wc -c <"$tmp/editor.out")
xdotool key ctrl+r
wait_for 20 '[ -n "$(runner_of "$editor_pid")" ]' || fail "Ctrl+R started no runner for the game"
runner=$(runner_of "$editor_pid")
for answer in 50 abc 20 37; do
    wait_for 20 'reads_input "$runner"' || fail "the game did not ask for the answer $answer"
    wait_for 5 '[ "$(xdotool getwindowfocus getwindowname)" = "Brelk_RUN.Brelk" ]' \
        || fail "the keyboard is in \"$(xdotool getwindowfocus getwindowname)\", not in the run window, when the game asks"
    game_window=$(xdotool getwindowfocus)
    xdotool type --delay 20 "$answer"
    xdotool key Return
    sleep 0.3
done
wait_for 20 '! alive "$runner"' || fail "the game did not end after the right answer"
printf "Your guess:\nlower\nYour guess:\n'abc' must be an integer. Try again!\nhigher\nYour guess:\nRight!\n\342\200\213\342\200\213\342\200\213\n" \
    >"$tmp/game.expected"
game_echo() {
    tail -c +$((echoed_before + 1)) "$tmp/editor.out"
}
wait_for 20 'game_echo | cmp -s - "$tmp/game.expected"' || fail "the game's transcript is: $(game_echo)"
wait_for 20 '[ "$(xdotool getwindowname "$game_window")" = "Brelk_RUN.Brelk (finished)" ]' \
    || fail "the game's run window does not say that it finished"
[ -z "$(runner_of "$editor_pid")" ] || fail "a runner is left after the game"
# The window's transcript, typed answers in their places: copied from the
# finished run window into the editor and saved.
xdotool windowfocus --sync "$game_window" || fail "cannot focus the game's run window"
xdotool key ctrl+a ctrl+c
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window again"
xdotool key ctrl+a ctrl+v ctrl+s
printf "Your guess:\n50\nlower\nYour guess:\nabc\n'abc' must be an integer. Try again!\n20\nhigher\nYour guess:\n37\nRight!\nEND" \
    >"$tmp/transcript.expected"
wait_for 20 '[ "$(cat "$copy"; printf END)" = "$(cat "$tmp/transcript.expected")" ]' \
    || fail "the game's run window shows: $(cat "$copy")"

# Ctrl+Q with unsaved text asks first; Cancel keeps the editor and its text.
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window again"
xdotool key ctrl+a
xdotool type --delay 20 'PRINT("kept")'
xdotool key ctrl+q
question=$(timeout 30 xdotool search --sync --onlyvisible --name '^Unsaved changes$' | head -n 1)
[ -n "$question" ] || fail "Ctrl+Q with unsaved text asked nothing"
xdotool windowfocus --sync "$question" || fail "cannot focus the question"
xdotool key Escape
sleep 1
kill -0 "$editor_pid" 2>/dev/null || fail "Cancel did not keep the editor"
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window again"
xdotool key ctrl+s
wait_for 20 '[ "$(cat "$copy")" = "PRINT(\"kept\")" ]' || fail "after Cancel and Ctrl+S the copy holds: $(cat "$copy")"

# Ctrl+Q during a run ends the editor with status 0, and the run with it.
xdotool key ctrl+a
xdotool type --delay 20 'WHILE 1 THEN 0'
xdotool key ctrl+s
xdotool key ctrl+r
wait_for 20 '[ -n "$(runner_of "$editor_pid")" ]' || fail "Ctrl+R started no runner"
runner=$(runner_of "$editor_pid")
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window again"
xdotool key ctrl+q
wait_for 20 '! kill -0 "$editor_pid" 2>/dev/null' || fail "Ctrl+Q did not end the editor"
wait "$editor_pid"
status=$?
editor_pid=
[ "$status" -eq 0 ] || fail "the editor ended with status $status"
wait_for 1 '! alive "$runner"' || fail "the runner outlived the editor's Exit"

# An editor killed during a run takes its runner with it.
"$EDITOR_BIN" "$copy" >>"$tmp/editor.out" 2>>"$tmp/editor.err" &
editor_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brelk_quib\.Brelk$' | head -n 1)
[ -n "$window" ] || fail "the second editor window did not appear"
xdotool windowfocus --sync "$window" || fail "cannot focus the second editor window"
xdotool key ctrl+r
wait_for 20 '[ -n "$(runner_of "$editor_pid")" ]' || fail "Ctrl+R in the second editor started no runner"
runner=$(runner_of "$editor_pid")
kill -KILL "$editor_pid"
wait "$editor_pid" 2>/dev/null
editor_pid=
wait_for 1 '! alive "$runner"' || fail "the runner outlived the killed editor"

echo "e2e: passed"
exit 0
