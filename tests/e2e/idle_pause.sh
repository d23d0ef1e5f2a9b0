#!/usr/bin/env bash
# The pause for the desktop's screen saver, on a real X server: with a screen
# saver set to start after 2 seconds, a windowed game left alone stops
# updating; with the screen saver off, the same run keeps updating.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
command -v xset >/dev/null || fail "xset is not installed"
export XDG_DATA_HOME="$work/data"
# The server forgets its screen-saver settings whenever its last client leaves;
# a client that stays keeps them between the runs below (it ends with Xvfb).
command -v xev >/dev/null || fail "xev is not installed"
xev -root >/dev/null 2>&1 &
wait_for 50 bash -c "xset q >/dev/null"

# Runs the game for 8 seconds of no input after one mouse move, then ends it;
# prints the number of updates it ran.
updates_left_alone() {
  "$quolt" -stats >"$work/out.txt" 2>&1 & app_pid=$!
  wait_for 100 has_window 'Quolt Game v1.0' || fail "no window titled 'Quolt Game v1.0'"
  local win
  win=$(find_window 'Quolt Game v1.0')
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove "$((X + 50))" "$((Y + 50))"
  sleep 8
  # Through the pointer's window, not --window: xdotool sends a key's release
  # by another route once the target window has lost the focus, and the game
  # is gone by then; the key would stay down in the server for the next run.
  xdotool key Escape
  wait_for 100 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "Escape did not end the program"
  wait "$app_pid"; app_pid=""
  sleep 0.5
  tr -d '\r' <"$work/out.txt" | awk '/^Update Count/ { print $4 }'
}

xset s 2 0
paused=$(updates_left_alone)
xset s off
running=$(updates_left_alone)
[ -n "$paused" ] && [ -n "$running" ] || fail "the program reported no update count"
echo "updates with the screen saver due: $paused, without: $running"
# Left alone the game pauses about a second after the last input (the limit
# for a timeout under 3 s), so it runs a small part of the other run's updates.
[ "$running" -gt 400 ] || fail "without a screen saver the game ran only $running updates in 8 s"
[ "$((paused * 2))" -lt "$running" ] || fail "the game did not pause for the screen saver ($paused vs $running updates)"
echo PASS
