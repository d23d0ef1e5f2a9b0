#!/usr/bin/env bash
# Records a short game in a real window, then plays it back with
# -play -demofile: the replay runs by itself, P pauses and resumes it, M runs
# it to its end, and the program ends with exit code 0.
set -u
quolt="$1"
build="$2"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
demo="$work/game.dmo"

ended() { ! kill -0 "$app_pid" 2>/dev/null; }

# --- record: start a game, turn a few arrows, play on, leave and quit with Escape.
"$quolt" -record "-demofile=$demo" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "no game window while recording"
win=$(find_window 'Quolt Game v1.0')
eval "$(xdotool getwindowgeometry --shell "$win")"
start_game_from_title
for cell in "3 4" "10 7" "5 12" "14 2" "8 15"; do
  set -- $cell
  click_at $((12 + 32 * $1 + 16)) $((12 + 32 * $2 + 16)) 3
  sleep 0.3
done
sleep 10 # leaves many recorded seconds after the checks below
# Escape asks "Leave this game?", Escape again leaves to the end screen,
# Escape there goes to the title, Escape on the title quits.
xdotool key Escape; sleep 0.5; xdotool key Escape; sleep 0.5; xdotool key Escape; sleep 0.5; xdotool key Escape
wait_for 50 ended || fail "recording run did not end"
wait "$app_pid"; rc=$?; app_pid=""
[ "$rc" -eq 0 ] || fail "recording run exit code $rc"
[ -s "$demo" ] || fail "no demo file written"
"$build/bin/demoinspect" "$demo" >"$work/inspect.txt" || fail "the inspector could not read the demo: $(tail -3 "$work/inspect.txt")"

# --- play it back in a window.
"$quolt" -play "-demofile=$demo" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "no game window while playing"
win=$(find_window 'Quolt Game v1.0')
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove "$((X + 790))" "$((Y + 590))"
# Wait until the replay reaches the recorded game: balls rolling in the upper
# half of the grid, where the title screen shows nothing that changes.
rolling=0
for wait in $(seq 1 50); do
  shot a; sleep 0.4; shot b
  if [ "$(differ a b 576x268+12+12)" -gt 0 ]; then rolling=1; break; fi
done
[ "$rolling" -eq 1 ] || fail "the replay never reached the game"

# P pauses: once the picture stands still it stays still; P again resumes.
xdotool key p
still=0
for wait in $(seq 1 20); do
  shot paused1; sleep 0.2; shot paused2
  if [ "$(differ paused1 paused2)" -eq 0 ]; then still=1; break; fi
done
[ "$still" -eq 1 ] || fail "P did not pause the replay"
sleep 0.8; shot paused3
[ "$(differ paused2 paused3)" -eq 0 ] || fail "the picture changed while paused"
xdotool key p
moving=0
for wait in $(seq 1 20); do
  sleep 0.2; shot running
  if [ "$(differ paused3 running)" -gt 0 ]; then moving=1; break; fi
done
[ "$moving" -eq 1 ] || fail "the replay did not resume"

# M runs to the end at once (several recorded seconds are left), and the
# replay ends the program the way the recorded run ended.
xdotool key m
wait_for 20 ended || fail "M did not run the replay to its end"
wait "$app_pid"; rc=$?; app_pid=""
[ "$rc" -eq 0 ] || fail "playback exit code $rc"
echo PASS
