#!/usr/bin/env bash
# Alt+Enter again and again: each switch makes the window anew while the idle
# loop may be waiting for input. The game must live through every switch and
# end normally (Alt+F4, exit code 0). The first Alt+Enter also starts a game,
# as Return does on the title screen.
set -u
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb

"$quolt" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 100 has_window 'Quolt Game v1.0' || fail "no window titled 'Quolt Game v1.0'"
sleep 1.5 # idle
# The visible game window has the given client size.
shown_at() { local w; w=$(visible_window 'Quolt Game v1.0') && [ -n "$w" ] && size_is "$w" "$1"; }
for n in 1 2 3 4 5 6 7 8; do
  if [ $((n % 2)) -eq 1 ]; then want=1024x768; else want=800x600; fi
  # Sent to the window itself: without a window manager nobody hands the
  # keyboard to a window made in place of one that had it. Resent while the
  # switch has not shown (the key may have met the window being replaced).
  send() { local w; w=$(visible_window 'Quolt Game v1.0') && [ -n "$w" ] && xdotool key --window "$w" alt+Return; }
  if ! wait_for 30 send; then
    kill -0 "$app_pid" 2>/dev/null || fail "the game ended before switch $n"
    fail "no window took Alt+Enter at switch $n"
  fi
  wait_for 50 shown_at "$want" || kill -0 "$app_pid" 2>/dev/null || fail "the game ended at switch $n"
  shown_at "$want" || fail "switch $n did not give a $want window ($(window_size "$(visible_window 'Quolt Game v1.0')"))"
  sleep 0.7 # idle again, waiting for input
done
win=$(find_window 'Quolt Game v1.0') || fail "no window after the switches"
# Back to an idle screen (Escape asks to leave the game, Escape leaves to the
# end screen), then
# input while the loop waits for it: a failed message from a switch would end
# the program here.
xdotool key --window "$win" Escape; sleep 0.5
xdotool key --window "$win" Escape; sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$win")"
for n in 1 2 3 4 5; do xdotool mousemove $((X + 100 + 40 * n)) $((Y + 200)); sleep 0.3; done
kill -0 "$app_pid" 2>/dev/null || fail "the game ended after the switches, on the end screen"
xdotool key --window "$win" alt+F4
wait_for 100 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "Alt+F4 did not end the program"
wait "$app_pid"; rc=$?; app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"
echo PASS
