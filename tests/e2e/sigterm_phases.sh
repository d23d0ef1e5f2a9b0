#!/usr/bin/env bash
# SIGTERM ends the real program with code 0 in every phase of a run: while
# the resources load, on the title screen, in play, and while a demo plays.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
export XDG_DATA_HOME="$work/data"

# Windows may take a while to appear on a loaded machine (the 3D self-test
# runs first), hence the long waits below; they end as soon as the window is
# there.
# Sends SIGTERM to $app_pid and expects the program gone with code 0 within
# five seconds.
term_ends_run() {
  kill -TERM "$app_pid"
  wait_for 50 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "$1: still running 5 s after SIGTERM"
  wait "$app_pid"; local rc=$?
  app_pid=""
  [ "$rc" -eq 0 ] || fail "$1: exited with $rc after SIGTERM"
}

# Loading: a copy of the program whose sound is a FIFO. The loading thread
# opens it and waits for data, so the run is certainly still loading when the
# signal arrives; the data is written afterwards and the run then ends.
copy="$work/copy"
mkdir -p "$copy"
cp "$quolt" "$copy/"
for dir in fonts images music properties sounds; do
  cp -r "$(dirname "$quolt")/$dir" "$copy/"
done
rm -f "$copy"/sounds/cached_*.wav
mv "$copy/sounds/change.ogg" "$work/change.ogg"
mkfifo "$copy/sounds/change.ogg"
"$copy/quolt" >"$work/out.txt" 2>&1 & app_pid=$!
exec 3>"$copy/sounds/change.ogg" # returns once the loading thread has opened it
output_has "Resource Loading Time" && fail "loading finished before the sound was read"
kill -TERM "$app_pid"
sleep 0.5
cat "$work/change.ogg" >&3
exec 3>&-
wait_for 50 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "loading: still running 5 s after SIGTERM"
wait "$app_pid"; rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "loading: exited with $rc after SIGTERM"

# Title: recorded, so that the demo can be played below.
demo="$work/title.dmo"
"$quolt" -record -demofile="$demo" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "no window"
win=$(find_window 'Quolt Game v1.0')
eval "$(xdotool getwindowgeometry --shell "$win")"
title_visible() {
  shot title
  convert "$work/title.png" -crop 800x270+0+0 -format "%[fx:mean > 0.05 ? 1 : 0]" info: | grep -q 1
}
wait_for 300 title_visible || fail "the title screen never showed"
sleep 3 # a recording long enough to be stopped in the middle of its playback
term_ends_run title
test -s "$demo" || fail "the recording wrote no demo"

# Play: on the board.
"$quolt" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "no window"
win=$(find_window 'Quolt Game v1.0')
eval "$(xdotool getwindowgeometry --shell "$win")"
start_game_from_title
term_ends_run play

# Playback: the demo of the title run, stopped once its window shows, well
# before the recorded close.
"$quolt" -play -demofile="$demo" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "no playback window"
term_ends_run playback
echo "PASS"
