#!/usr/bin/env bash
# Screen-saver mode in a real X window: small mouse moves keep the program
# running until the fourth, which ends it with exit code 0; a key press ends
# another run at once.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
export XDG_DATA_HOME="$work/data"

start_saver() {
  "$quolt" -screensaver >"$work/out.txt" 2>&1 & app_pid=$!
  wait_for 100 has_window 'Quolt Game v1.0' || fail "no window in screen-saver mode"
  win=$(find_window 'Quolt Game v1.0')
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # Let the program settle before the mouse moves over it.
  sleep 1
}
running() { kill -0 "$app_pid" 2>/dev/null; }
ended_with_zero() {
  wait_for 100 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "$1 did not end the program"
  wait "$app_pid"; local rc=$?; app_pid=""
  [ "$rc" -eq 0 ] || fail "$1 ended the program with exit code $rc"
}

start_saver
xdotool mousemove "$((X + 100))" "$((Y + 100))"
moves=1
# Each move is one event; the program may count the first one as its start.
while [ "$moves" -lt 8 ] && running; do
  sleep 0.5
  running || break
  xdotool mousemove "$((X + 100 + moves))" "$((Y + 100))"
  moves=$((moves + 1))
done
sleep 0.5
running && fail "mouse moves did not end the screen saver"
[ "$moves" -ge 4 ] || fail "the screen saver ended after only $moves mouse moves"
ended_with_zero "the fourth mouse move"

start_saver
running || fail "the screen saver ended without input"
xdotool key --window "$win" a
ended_with_zero "a key press"
echo PASS
