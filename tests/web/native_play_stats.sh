#!/usr/bin/env bash
# The native game's own statistics over a game played as the browser
# measurement plays it: quolt -stats in a private X server, a click on the
# title, SECONDS of play, then Escape until the program ends. Prints the
# statistics lines.
#   tests/web/native_play_stats.sh build/bin/quolt [SECONDS]
set -u
quolt=$1 seconds=${2:-10}
. "$(dirname "$0")/../e2e/xvfb_support.sh"
start_xvfb

"$quolt" -seed=784 -stats >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "no window titled 'Quolt Game v1.0'"
win=$(find_window 'Quolt Game v1.0')
eval "$(xdotool getwindowgeometry --shell "$win")"
start_game_from_title
sleep "$seconds"
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
for n in 1 2 3 4 5 6; do
  xdotool key Escape
  wait_for 10 ended && break
done
wait_for 100 ended || fail "Escape did not end the program"
wait "$app_pid"; app_pid=""
grep -E '^(Seconds|Update Count|Draw Count|Draw Time|Screen Blt|Avg FPS) ' "$work/out.txt" || fail "no statistics"
