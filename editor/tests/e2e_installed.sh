#!/bin/sh
# End to end, the installed editor: the package unpacked into a root of its
# own (by the package test), on a virtual X display, driven by real key
# events. Opens a program, runs it with Ctrl+R and sees its output; opens a
# help page from the Help menu and edits it: Ctrl+R and Ctrl+S say that the
# page cannot be changed and offer Save As, which keeps the edit as a
# program of the user's own while the installed page stays as it was.
#
# Usage: e2e_installed.sh ROOT (the unpacked package, holding usr/)
# Exit status 77 (skipped) when Xvfb or xdotool is missing.
set -u

ROOT=$1
EDITOR_BIN=$ROOT/usr/bin/brelk-editor
DATA=$ROOT/usr/share/brelk
E2E_NAME=e2e-installed
E2E_TOOLS="Xvfb xdotool"
. "$(dirname "$0")/e2e_common.sh"
[ -x "$EDITOR_BIN" ] || { echo "e2e-installed: FAILED: no installed editor at $EDITOR_BIN"; exit 1; }

# The visible window whose title is exactly $1, waiting for it.
window_named() {
    timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}

start_display

mkdir "$tmp/work"
cd "$tmp/work" || exit 1
printf 'PRINT("installed")\nPRINT(6 * 7)\n' >prog.brelk
cp "$DATA/Brelk.txt" "$tmp/guide.orig"
cp "$DATA/About Brelk.txt" "$tmp/about.orig"

# Open a program, the way a file manager opens it, and run it.
"$EDITOR_BIN" "$tmp/work/prog.brelk" >"$tmp/editor.out" 2>"$tmp/editor.err" &
editor_pid=$!
window=$(window_named 'Brelk_quib\.Brelk')
[ -n "$window" ] || fail "the installed editor's window did not appear"
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window"
xdotool key ctrl+r
# A run that ended on its own says so in its title.
run_window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brelk_RUN\.Brelk' | head -n 1)
[ -n "$run_window" ] || fail "Ctrl+R showed no run window"
wait_for 20 'grep -q "^42" "$tmp/editor.out"' \
    || fail "the run's output did not arrive: $(od -c "$tmp/editor.out" | head)"
grep -q '^installed' "$tmp/editor.out" || fail "the run printed: $(cat "$tmp/editor.out")"
[ ! -e run_traceback.txt ] || fail "the run failed: $(cat run_traceback.txt)"

# A help page through the Help menu: the File menu opened with a click,
# Right twice to the Help menu, then an entry (either page will do).
# Without a window manager the run window lies over the editor's menu bar.
xdotool windowmove --sync "$run_window" 660 0 || fail "cannot move the run window aside"
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window again"
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync $((X + 15)) $((Y + 8)) click 1
for key in Right Right Down Return; do
    sleep 1
    xdotool key "$key"
done
sleep 1
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window on the help page"
xdotool key ctrl+End
xdotool type --delay 20 'PRINT("my own")'

# Ctrl+R would save first: it says why it cannot; Cancel runs nothing.
xdotool key ctrl+r
offer=$(window_named 'Read-only help page')
[ -n "$offer" ] || fail "Ctrl+R on an installed help page did not say why it cannot save"
xdotool windowfocus --sync "$offer" || fail "cannot focus the offer"
xdotool key Escape
wait_for 20 '[ -z "$(xdotool search --onlyvisible --name "^Read-only help page\$")" ]' \
    || fail "Cancel did not close the offer"
[ "$(xdotool search --onlyvisible --name '^Brelk_RUN\.Brelk' | wc -l)" -eq 1 ] \
    || fail "Ctrl+R on a help page opened a run window although the offer was cancelled"

xdotool windowfocus --sync "$window" || fail "cannot focus the editor window on the help page"
xdotool key ctrl+s
offer=$(window_named 'Read-only help page')
[ -n "$offer" ] || fail "Ctrl+S on an installed help page did not say why it cannot save"
cmp -s "$DATA/Brelk.txt" "$tmp/guide.orig" || fail "Ctrl+S changed the installed Brelk.txt"
cmp -s "$DATA/About Brelk.txt" "$tmp/about.orig" || fail "Ctrl+S changed the installed About Brelk.txt"

# Save As, the offer's default answer, keeps the edited page as a program.
xdotool windowfocus --sync "$offer" || fail "cannot focus the offer"
xdotool key Return
dialog=$(window_named 'Save As')
[ -n "$dialog" ] || fail "the offer's Save As showed no dialog"
xdotool windowfocus --sync "$dialog" || fail "cannot focus the Save As dialog"
xdotool type --delay 20 "$tmp/work/mine.Brelk"
xdotool key Return
wait_for 20 '[ -s "$tmp/work/mine.Brelk" ]' || fail "Save As wrote no copy"
tail -n 1 mine.Brelk | grep -q 'PRINT("my own")$' || fail "the copy does not end with the edit: $(tail -n 3 mine.Brelk)"
first=$(head -n 1 mine.Brelk)
[ "$first" = "$(head -n 1 "$tmp/guide.orig")" ] || [ "$first" = "$(head -n 1 "$tmp/about.orig")" ] \
    || fail "the copy is not a help page: $(head -n 2 mine.Brelk)"
cmp -s "$DATA/Brelk.txt" "$tmp/guide.orig" && cmp -s "$DATA/About Brelk.txt" "$tmp/about.orig" \
    || fail "Save As changed an installed help page"

# The copy is the current document now: Ctrl+S saves it without a question.
xdotool windowfocus --sync "$window" || fail "cannot focus the editor window after Save As"
xdotool type --delay 20 '#'
xdotool key ctrl+s
wait_for 20 'tail -n 1 mine.Brelk | grep -q "my own\")#$"' || fail "Ctrl+S did not save into the copy"

xdotool key ctrl+q
wait_for 20 '! kill -0 "$editor_pid" 2>/dev/null' || fail "Ctrl+Q did not end the editor"
wait "$editor_pid"
status=$?
editor_pid=
[ "$status" -eq 0 ] || fail "the editor ended with status $status"

echo "e2e-installed: passed"
exit 0
