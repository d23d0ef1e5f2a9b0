#!/usr/bin/env bash
# Records Quolt's replay-test demos again, after a change that is meant to
# change the game (the replay tests then fail at the first update it shows
# in). Plays in a private X server: starts a game, turns arrows, lets the
# balls roll and leaves; the demo keeps a checksum of the state at every
# update.
#   tests/game/demos/record.sh build/bin/quolt
set -u
quolt=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../e2e/xvfb_support.sh"
start_xvfb
demo="$work/game.dmo"
ended() { ! kill -0 "$app_pid" 2>/dev/null; }

"$quolt" -record -checksum=1 "-demofile=$demo" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "no game window"
win=$(find_window 'Quolt Game v1.0')
eval "$(xdotool getwindowgeometry --shell "$win")"
start_game_from_title
for cell in "3 4" "10 7" "5 12" "14 2" "8 15" "9 9"; do
  set -- $cell
  click_at $((12 + 32 * $1 + 16)) $((12 + 32 * $2 + 16)) 1
  sleep 0.4
done
xdotool mousemove "$((X + 300))" "$((Y + 200))"; sleep 0.3
xdotool mousemove "$((X + 350))" "$((Y + 260))"; sleep 2
# Escape asks "Leave this game?", Escape again leaves to the end screen,
# Escape there goes to the title, and Escape on the title quits.
xdotool key Escape; sleep 0.5; xdotool key Escape; sleep 0.5; xdotool key Escape; sleep 0.5; xdotool key Escape
wait_for 50 ended || fail "the game did not end"
wait "$app_pid"; rc=$?; app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"
cp "$demo" "$here/game.dmo"
echo "recorded $here/game.dmo ($(stat -c %s "$here/game.dmo") bytes)"
